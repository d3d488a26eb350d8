# The rules that change a ledger: periods and quotas, orders and customers, pickup and
# carry-over, moves between deliveries, cylinder stock; and the NIK helpers.
list(APPEND KORVILA_DOMAIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Nik.cpp)
