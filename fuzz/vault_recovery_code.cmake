# RecoverySecret::fromOwnerInput on arbitrary text: refused with the reader's own codes or read and written back unchanged.
if(TARGET korvila_vault_crypto)
    korvila_add_fuzzer(vault_recovery_code_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecoveryCodeFuzzer.cpp
        LIBS korvila_vault_crypto
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/vault_recovery_code)
endif()
