# The cylinder panel and form: pure texts as tables, the panel against a real account service
# (through the page tests' fixture).
if(TARGET korvila-server AND COMMAND korvila_use_server_process
   AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h)
    list(APPEND KORVILA_WORKSPACE_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/CylinderPanelTest.cpp)
    list(APPEND KORVILA_WORKSPACE_TEST_LIBS korvila_account korvila_platform Qt6::Test)
endif()
