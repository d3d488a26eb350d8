# One pickup saved through the ledger session on a large ledger, against the real account service
# on loopback: rule, document, seal, commit and answer, and each step alone.
if(TARGET korvila_session AND TARGET korvila-server AND TARGET korvila_domain_testing)
    korvila_add_bench(session_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionBench.cpp
        LIBS korvila_session korvila_domain_testing korvila_domain korvila_platform korvila_testing)
    target_include_directories(session_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_dependencies(session_bench korvila-server)
    target_compile_definitions(session_bench PRIVATE KORVILA_SERVER_BINARY="$<TARGET_FILE:korvila-server>")
endif()
