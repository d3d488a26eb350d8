#pragma once
// The failure of the logbook output, carrying one of the codes below.

#include "json/Failure.h"
#include <string_view>

namespace korvila {

namespace logbookCodes {
// A stored print identity that cannot be read.
inline constexpr std::string_view PRINT_SETTINGS_UNAVAILABLE = "PRINT_SETTINGS_UNAVAILABLE";
// A font file that cannot be read or parsed.
inline constexpr std::string_view FONT_UNAVAILABLE = "FONT_UNAVAILABLE";
// Access to the ledger was lost while an action waited.
inline constexpr std::string_view SESSION_CHANGED = "SESSION_CHANGED";
inline constexpr std::string_view FILE_WRITE_FAILED = "FILE_WRITE_FAILED";
inline constexpr std::string_view PRINT_FAILED = "PRINT_FAILED";
} // namespace logbookCodes

class LogbookFailure : public Failure
{
public:
    using Failure::Failure;
};

// An archive that an export needs could not be read: carries the code of the read (the session's
// codes: unreachable, access lost, untrusted data, "ARCHIVE_NOT_FOUND").
class ArchiveUnavailable : public LogbookFailure
{
public:
    using LogbookFailure::LogbookFailure;
};

} // namespace korvila
