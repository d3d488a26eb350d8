# VaultEnvelope::fromJson and opening under a fixed key: refused with the reader's own codes or read and written back unchanged.
if(TARGET korvila_vault_crypto)
    korvila_add_fuzzer(vault_envelope_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultEnvelopeFuzzer.cpp
        LIBS korvila_vault_crypto
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/vault_envelope)
endif()
