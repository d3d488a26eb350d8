# The rules that change a ledger: periods and quotas, orders and customers, pickup and
# carry-over, moves between deliveries, cylinder stock; and the NIK helpers.
list(APPEND KORVILA_DOMAIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Nik.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CustomerRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarryRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryLedger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryQueries.cpp)
list(APPEND KORVILA_DOMAIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NikCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NikOrderCounts.cpp)
