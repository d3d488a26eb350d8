# Reading, writing and journal appends on a generated ledger just under the document size cap.
korvila_add_bench(ledger_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LedgerBench.cpp
    LIBS korvila_domain_testing korvila_domain simdjson::simdjson)
