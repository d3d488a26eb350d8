# File output and printing for the logbook: the file-save dialog and the print service, each an
# interface with the real Qt implementation (the fakes for tests are in src/testing).
add_library(korvila_platform_output STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FileSaveDialog.h ${CMAKE_CURRENT_LIST_DIR}/FileSaveDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrintService.h ${CMAKE_CURRENT_LIST_DIR}/PrintService.cpp)
target_include_directories(korvila_platform_output PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(korvila_platform_output
    PUBLIC korvila_platform Qt6::Widgets Qt6::PrintSupport Qt6::Pdf QCoro6::Core)
