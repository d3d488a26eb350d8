# Sealing and opening a busy year's ledger in the compressed envelope, by compression level.
if(TARGET korvila_vault_crypto)
    korvila_add_bench(compressed_ledger_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/CompressedLedgerBench.cpp
        LIBS korvila_domain_testing korvila_domain korvila_vault_crypto)
endif()
