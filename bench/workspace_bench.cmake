# Workspace page: a session change (one pickup) to the page repainted, and a tab switch to
# painted, with 300 orders on the shown schedule and 15,000 units in the ledger (offscreen).
if(TARGET korvila_workspace)
    korvila_add_bench(workspace_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkspaceBench.cpp
        LIBS korvila_workspace korvila_domain_testing korvila_testing Qt6::Widgets)
    target_include_directories(workspace_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
