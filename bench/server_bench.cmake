# Account service throughput on loopback: korvila_server in process, 8 HTTP clients.
if(TARGET korvila_server)
    korvila_add_bench(server_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServerBench.cpp
        LIBS korvila_server korvila_json PkgConfig::KORVILA_HTTPLIB OpenSSL::Crypto Threads::Threads)
    # The sealed objects the service's tests send (tests/server/SealedObjects.h).
    target_include_directories(server_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/server)
endif()

# Answer time of the e-mail endpoints for known and unknown addresses.
if(TARGET korvila_server)
    korvila_add_bench(server_mail_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/MailTimingBench.cpp
        LIBS korvila_server PkgConfig::KORVILA_HTTPLIB Threads::Threads)
endif()
