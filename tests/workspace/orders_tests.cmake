# The order dialogs and actions, against a real account service (the business, session and
# ledger helpers of WorkspaceTestSupport.h). With KORVILA_ORDERS_OWN_TEST they build as their own
# executable (order_tests), so they can be run while other workspace tests are being changed.
option(KORVILA_ORDERS_OWN_TEST "Build the order dialog tests as their own executable" OFF)
if(TARGET korvila-server AND COMMAND korvila_use_server_process AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h)
    set(korvila_order_test_sources
        ${CMAKE_CURRENT_LIST_DIR}/WorkspaceTestSupport.h
        ${CMAKE_CURRENT_LIST_DIR}/OrdersTestSupport.h
        ${CMAKE_CURRENT_LIST_DIR}/BatchOrderDialogTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrderDialogsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrderActionsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrderScreenshotTest.cpp)
    if(KORVILA_ORDERS_OWN_TEST)
        korvila_add_test(order_tests SOURCES ${korvila_order_test_sources}
            LIBS korvila_workspace korvila_account korvila_platform Qt6::Test ENV "QT_QPA_PLATFORM=offscreen")
        target_include_directories(order_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
        korvila_use_server_process(order_tests)
    else()
        list(APPEND KORVILA_WORKSPACE_TEST_SOURCES ${korvila_order_test_sources})
        list(APPEND KORVILA_WORKSPACE_TEST_LIBS korvila_account korvila_platform Qt6::Test)
        # workspace_tests is made after the fragments are read: wire the server in at the end.
        function(korvila_workspace_orders_server)
            if(TARGET workspace_tests)
                korvila_use_server_process(workspace_tests)
            endif()
        endfunction()
        cmake_language(DEFER CALL korvila_workspace_orders_server)
    endif()
endif()
