# Closing the books through the session against the real account service on loopback: a pickup's
# save in month one and year five, opening an archived month, archiving one month.
if(TARGET korvila_session AND TARGET korvila-server)
    korvila_add_bench(archive_run_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveRunBench.cpp ${CMAKE_CURRENT_LIST_DIR}/BusyBase.h
                ${CMAKE_CURRENT_LIST_DIR}/ServiceBusiness.h
        LIBS korvila_session korvila_domain korvila_platform korvila_testing)
    target_include_directories(archive_run_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_dependencies(archive_run_bench korvila-server)
    target_compile_definitions(archive_run_bench PRIVATE KORVILA_SERVER_BINARY="$<TARGET_FILE:korvila-server>")
endif()
