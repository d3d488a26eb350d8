# The ledger model, the cylinder journal and the ledger document codec.
list(APPEND KORVILA_DOMAIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ids.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ledger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CylinderInventory.cpp)
