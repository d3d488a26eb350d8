# Tests of the ledger rules and the NIK helpers.
list(APPEND KORVILA_DOMAIN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RulesNikTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesPeriodTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesOrderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesCarryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesDeliveryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesCylinderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeliveryQueriesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesPropertyTest.cpp)
list(APPEND KORVILA_DOMAIN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NikAidsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulesDeliveryDayTest.cpp)
