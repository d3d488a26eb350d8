#pragma once
// Every code the platform layer throws, and the one failure type of each of its pieces.

#include "json/Failure.h"
#include <string_view>

namespace korvila {

namespace platformCodes {
// Data protection: refused, or the protection key cannot be reached.
inline constexpr std::string_view DEVICE_KEY_UNAVAILABLE = "DEVICE_KEY_UNAVAILABLE";
// Data protection: the bytes cannot be read back by this user with this entropy.
inline constexpr std::string_view DEVICE_KEY_CORRUPT = "DEVICE_KEY_CORRUPT";
// The secure key-value store cannot be reached or refused the call.
inline constexpr std::string_view SECURE_STORE_FAILED = "SECURE_STORE_FAILED";
// File system and locks.
inline constexpr std::string_view DIRECTORY_UNAVAILABLE = "DIRECTORY_UNAVAILABLE";
inline constexpr std::string_view LOCK_FILE_UNAVAILABLE = "LOCK_FILE_UNAVAILABLE";
inline constexpr std::string_view LOCK_FAILED = "LOCK_FAILED";
inline constexpr std::string_view FILE_OPERATION_FAILED = "FILE_OPERATION_FAILED";
// Printing.
inline constexpr std::string_view PRINT_DOCUMENT_UNREADABLE = "PRINT_DOCUMENT_UNREADABLE";
inline constexpr std::string_view PRINT_PAGE_UNRENDERABLE = "PRINT_PAGE_UNRENDERABLE";
inline constexpr std::string_view PRINTER_UNAVAILABLE = "PRINTER_UNAVAILABLE";
inline constexpr std::string_view PRINTER_WITHOUT_PAPER_SIZE = "PRINTER_WITHOUT_PAPER_SIZE";
inline constexpr std::string_view PRINTER_REFUSED_PAGE = "PRINTER_REFUSED_PAGE";
inline constexpr std::string_view PRINTER_ERROR = "PRINTER_ERROR";
inline constexpr std::string_view PRINT_FILE_WRITE_FAILED = "PRINT_FILE_WRITE_FAILED";
inline constexpr std::string_view PRINT_FAILED = "PRINT_FAILED";
} // namespace platformCodes

// A failure of the file system or of a lock.
class PlatformFailure : public Failure
{
public:
    using Failure::Failure;
};

// A failure of data protection: "DEVICE_KEY_UNAVAILABLE" or "DEVICE_KEY_CORRUPT".
class DataProtectionFailure : public Failure
{
public:
    using Failure::Failure;
};

// The secure store could not be reached or refused the call.
class SecureStoreFailure : public Failure
{
public:
    SecureStoreFailure() : Failure(platformCodes::SECURE_STORE_FAILED) {}
};

// A document the printer cannot take (unreadable PDF, printer error).
class PrintFailure : public Failure
{
public:
    using Failure::Failure;
};

} // namespace korvila
