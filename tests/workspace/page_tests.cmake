# The workspace page and tabs, their messages and input checks, the carry-over and the schedules.
list(APPEND KORVILA_WORKSPACE_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MessagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/WorkspacePageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ArchivedMonthsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarryAndSchedulesTest.cpp)
