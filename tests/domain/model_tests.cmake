# Tests of the ledger model, the cylinder journal and the ledger document codec.
list(APPEND KORVILA_DOMAIN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderInventoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LedgerCodecTest.cpp)
# The round-trip and replay properties run on generated ledgers; the test target is created
# after this fragment, so the link is deferred to the end of the directory.
cmake_language(DEFER CALL target_link_libraries domain_tests PRIVATE korvila_domain_testing)
