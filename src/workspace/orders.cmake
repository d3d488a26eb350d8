# The order work: order menu and actions, pickup, batch order, edit, exchange and delivery change.
list(APPEND KORVILA_WORKSPACE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SessionRules.h ${CMAKE_CURRENT_LIST_DIR}/SessionRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderDialogSupport.h ${CMAKE_CURRENT_LIST_DIR}/OrderDialogSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BatchOrderDialog.h ${CMAKE_CURRENT_LIST_DIR}/BatchOrderDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditOrderDialog.h ${CMAKE_CURRENT_LIST_DIR}/EditOrderDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExchangeDialog.h ${CMAKE_CURRENT_LIST_DIR}/ExchangeDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryChangeDialog.h ${CMAKE_CURRENT_LIST_DIR}/DeliveryChangeDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RescheduleDialog.h ${CMAKE_CURRENT_LIST_DIR}/RescheduleDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PickupDialog.h ${CMAKE_CURRENT_LIST_DIR}/PickupDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderActions.h ${CMAKE_CURRENT_LIST_DIR}/OrderActions.cpp)
