# Seal and open of 8 MiB documents and 32-byte keys, beside raw EVP and memcpy.
if(TARGET korvila_vault_crypto)
    korvila_add_bench(vault_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultBench.cpp
        LIBS korvila_vault_crypto)
endif()
