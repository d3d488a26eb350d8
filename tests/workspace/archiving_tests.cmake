# Closing the books: the archiving run against the real service (one of its tests kills and
# restarts the service, so it runs in its own program) and the settings tab's and strip's part.
korvila_add_test(archiving_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ArchivingTest.cpp
    LIBS korvila_workspace korvila_account korvila_testing Qt6::Test ENV "QT_QPA_PLATFORM=offscreen")
target_include_directories(archiving_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
korvila_use_server_process(archiving_tests)
