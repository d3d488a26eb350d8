# Account service throughput on loopback: korvila_server in process, 8 HTTP clients; and
# korvila-server processes on SQLite or PostgreSQL.
if(TARGET korvila_server)
    korvila_add_bench(server_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerBench.cpp
        LIBS korvila_server korvila_json PkgConfig::KORVILA_HTTPLIB OpenSSL::Crypto Threads::Threads)
    # The sealed objects the service's tests send (tests/server/SealedObjects.h).
    target_include_directories(server_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/server)
    # Service processes for the benchmark of several of them (tests/support/ServerProcess.h).
    target_include_directories(server_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(server_bench PRIVATE KORVILA_SERVER_BINARY="$<TARGET_FILE:korvila-server>")
    add_dependencies(server_bench korvila-server)
endif()

# Answer time of the e-mail endpoints for known and unknown addresses.
if(TARGET korvila_server)
    korvila_add_bench(server_mail_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/MailTimingBench.cpp
        LIBS korvila_server PkgConfig::KORVILA_HTTPLIB Threads::Threads)
endif()
