include(${CMAKE_CURRENT_LIST_DIR}/screens.cmake)
