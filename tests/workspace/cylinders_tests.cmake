# The cylinder panel and form: pure texts as tables, the panel through the page tests' fixture.
list(APPEND KORVILA_WORKSPACE_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/CylinderPanelTest.cpp)
