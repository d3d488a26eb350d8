# File output and printing for the logbook: the file-save dialog and the print service, each an
# interface with the real Qt implementation and a fake for tests.
target_sources(korvila_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FileSaveDialog.h ${CMAKE_CURRENT_LIST_DIR}/FileSaveDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrintService.h ${CMAKE_CURRENT_LIST_DIR}/PrintService.cpp)
target_link_libraries(korvila_platform PUBLIC Qt6::Widgets Qt6::PrintSupport Qt6::Pdf)
