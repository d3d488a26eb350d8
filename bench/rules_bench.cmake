# The ledger rules on a 15,000-unit ledger with a 20,000-entry and a 20-entry stock journal.
korvila_add_bench(rules_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RulesBench.cpp
    LIBS korvila_domain_testing korvila_domain)
