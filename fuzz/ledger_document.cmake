# fromDocument on arbitrary bytes: every input is read whole or refused with a rule code.
korvila_add_fuzzer(ledger_document_fuzzer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LedgerDocumentFuzzer.cpp
    LIBS korvila_domain
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ledger_document)
