# Five years of a busy base closing its books monthly: live ledger size per year, one cut, one seal.
if(TARGET korvila_vault_crypto)
    korvila_add_bench(archive_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveBench.cpp
        LIBS korvila_domain korvila_vault_crypto)
endif()
