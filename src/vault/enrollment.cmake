# Device enrollment: the enrollment remote interface and the enrollment itself, part of the vault
# library that holds the device key store.
target_sources(korvila_vault PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EnrollmentRemote.h
    ${CMAKE_CURRENT_LIST_DIR}/DeviceEnrollment.h
    ${CMAKE_CURRENT_LIST_DIR}/DeviceEnrollment.cpp)
