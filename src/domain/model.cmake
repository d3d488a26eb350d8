# The ledger model, the cylinder journal and the ledger document codec.
list(APPEND KORVILA_DOMAIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ids.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ledger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderInventory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LedgerCodec.cpp)
# Closing the books: the month cut, the journal compaction and the merge for reading.
list(APPEND KORVILA_DOMAIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BookClosing.cpp)

# Seeded generator of valid ledgers, shared by tests and benchmarks (not part of the product).
add_library(korvila_domain_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/LedgerGenerator.cpp)
target_link_libraries(korvila_domain_testing PUBLIC korvila_domain)
