# the device key record reader: refused with the reader's own codes or read and written back unchanged.
if(TARGET korvila_vault_crypto)
    korvila_add_fuzzer(vault_key_record_fuzzer
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyRecordFuzzer.cpp
        LIBS korvila_vault_crypto
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/vault_key_record)
endif()
