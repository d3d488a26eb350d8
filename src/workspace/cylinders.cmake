# The cylinder stock: the panel (compact on the today tab, full in the settings) and its form.
list(APPEND KORVILA_WORKSPACE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CylinderPanel.h ${CMAKE_CURRENT_LIST_DIR}/CylinderPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderForm.h ${CMAKE_CURRENT_LIST_DIR}/CylinderForm.cpp)
