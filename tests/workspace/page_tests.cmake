# The workspace page and tabs; the page tests run against a real account service.
list(APPEND KORVILA_WORKSPACE_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MessagesTest.cpp)
list(APPEND KORVILA_WORKSPACE_TEST_LIBS korvila_account korvila_platform Qt6::Test)
if(TARGET korvila-server AND COMMAND korvila_use_server_process)
    list(APPEND KORVILA_WORKSPACE_TEST_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h
        ${CMAKE_CURRENT_LIST_DIR}/WorkspacePageTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WorkspaceViewTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/CarryAndSchedulesTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTest.cpp)
    # The test executable is made after the fragments are read: wire the server in at the end.
    function(korvila_workspace_page_server)
        if(TARGET workspace_tests)
            korvila_use_server_process(workspace_tests)
        endif()
    endfunction()
    cmake_language(DEFER CALL korvila_workspace_page_server)
endif()
