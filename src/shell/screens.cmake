# The widget layer of the shell: the sign-in screens, the data-security page and the start-up
# window, as a library of its own above korvila_shell and the workspace.
add_library(korvila_shell_ui STATIC
    AuthStageForm.h AuthStageForm.cpp
    AuthView.h AuthView.cpp
    AccountOverview.h AccountOverview.cpp
    AuthNavigation.h AuthNavigation.cpp
    ServerDialog.h ServerDialog.cpp
    SignOutDialog.h SignOutDialog.cpp
    DataSecurityPage.h DataSecurityPage.cpp
    KorvilaBootstrap.h KorvilaBootstrap.cpp
    KorvilaMain.h KorvilaMain.cpp
)
target_include_directories(korvila_shell_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(korvila_shell_ui PUBLIC korvila_shell korvila_ui korvila_platform korvila_platform_output
    korvila_workspace Qt6::Widgets QCoro6::Core)

# Its tests live in tests/shellui.
