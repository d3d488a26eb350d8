# Tests of the ledger model, the cylinder journal and the ledger document codec.
list(APPEND KORVILA_DOMAIN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderInventoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LedgerCodecTest.cpp)
# Closing the books: month cut, journal compaction, merge for reading.
list(APPEND KORVILA_DOMAIN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BookClosingTest.cpp)
