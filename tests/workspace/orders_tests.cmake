# The order dialogs and actions (the business, session and ledger helpers of
# WorkspaceTestSupport.h, the dialog helpers of OrdersTestSupport.h).
list(APPEND KORVILA_WORKSPACE_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OrdersTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/BatchOrderDialogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderDialogsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderScreenshotTest.cpp)
# The aids of a delivery day: NIK warnings and counts, the monthly limit, short deliveries, restores.
list(APPEND KORVILA_WORKSPACE_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeliveryDayAidsTest.cpp)
