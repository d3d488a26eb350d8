# Logbook PDF for 15 and 300 lines, CSV and JSON exports of a 15,000-unit ledger, the print page's
# archived-month path.
if(TARGET korvila_logbook)
    korvila_add_bench(logbook_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogbookBench.cpp
        LIBS korvila_logbook korvila_domain_testing korvila_testing_output Qt6::Widgets)
endif()
