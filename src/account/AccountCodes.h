#pragma once
// Every code the account client fails with, and the groups of codes callers act on.

#include <algorithm>
#include <array>
#include <string_view>

namespace korvila {

namespace accountCodes {
inline constexpr std::string_view INVALID_SERVER_ADDRESS = "INVALID_SERVER_ADDRESS";
inline constexpr std::string_view CLIENT_CLOSED = "CLIENT_CLOSED";
inline constexpr std::string_view SESSION_CHANGED = "SESSION_CHANGED";
inline constexpr std::string_view AUTHENTICATION_REQUIRED = "AUTHENTICATION_REQUIRED";
inline constexpr std::string_view SESSION_REVOKED = "SESSION_REVOKED";
inline constexpr std::string_view INPUT_NOT_ACCEPTED = "INPUT_NOT_ACCEPTED";
inline constexpr std::string_view ACCOUNT_CONFLICT = "ACCOUNT_CONFLICT";
inline constexpr std::string_view TOO_MANY_ATTEMPTS = "TOO_MANY_ATTEMPTS";
inline constexpr std::string_view REDIRECT_NOT_ALLOWED = "REDIRECT_NOT_ALLOWED";
inline constexpr std::string_view SERVICE_UNAVAILABLE = "SERVICE_UNAVAILABLE";
inline constexpr std::string_view INVALID_SERVER_RESPONSE = "INVALID_SERVER_RESPONSE";
inline constexpr std::string_view CONNECTION_TIMEOUT = "CONNECTION_TIMEOUT";
inline constexpr std::string_view SECURE_CONNECTION_FAILED = "SECURE_CONNECTION_FAILED";
inline constexpr std::string_view SERVER_UNREACHABLE = "SERVER_UNREACHABLE";
inline constexpr std::string_view CONNECTION_FAILED = "CONNECTION_FAILED";
inline constexpr std::string_view EMAIL_NOT_CONFIGURED = "EMAIL_NOT_CONFIGURED";
inline constexpr std::string_view EMAIL_DELIVERY_FAILED = "EMAIL_DELIVERY_FAILED";
inline constexpr std::string_view INVALID_VERIFICATION_CODE = "INVALID_VERIFICATION_CODE";
inline constexpr std::string_view VAULT_NOT_READY = "VAULT_NOT_READY";
inline constexpr std::string_view BUSINESS_NOT_CONFIGURED = "BUSINESS_NOT_CONFIGURED";
inline constexpr std::string_view VAULT_ENROLLMENT_CONFLICT = "VAULT_ENROLLMENT_CONFLICT";
inline constexpr std::string_view LEGACY_VAULT_REQUIRES_MIGRATION = "LEGACY_VAULT_REQUIRES_MIGRATION";
inline constexpr std::string_view ENROLLMENT_REQUIRED = "ENROLLMENT_REQUIRED";
inline constexpr std::string_view REVISION_CONFLICT = "REVISION_CONFLICT";
inline constexpr std::string_view REQUEST_PAYLOAD_CONFLICT = "REQUEST_PAYLOAD_CONFLICT";
inline constexpr std::string_view INVALID_LEDGER = "INVALID_LEDGER";
inline constexpr std::string_view INVALID_ENROLLMENT = "INVALID_ENROLLMENT";
// Monthly archives: another envelope is stored for the month; no archive of the month; the
// archive is malformed or bound to another business or month.
inline constexpr std::string_view ARCHIVE_CONFLICT = "ARCHIVE_CONFLICT";
inline constexpr std::string_view ARCHIVE_NOT_FOUND = "ARCHIVE_NOT_FOUND";
inline constexpr std::string_view INVALID_ARCHIVE = "INVALID_ARCHIVE";
inline constexpr std::string_view SECURE_STORAGE_UNAVAILABLE = "SECURE_STORAGE_UNAVAILABLE";
inline constexpr std::string_view SAVED_SESSION_INVALID = "SAVED_SESSION_INVALID";
} // namespace accountCodes

namespace account_detail {
template <std::size_t N> bool among(const std::array<std::string_view, N>& group, std::string_view code)
{
    return std::find(group.begin(), group.end(), code) != group.end();
}
} // namespace account_detail

// The service refused the tokens: the client has ended its session (drops the tokens, deletes the
// remembered one) and the user must sign in again.
inline bool isSignedOut(std::string_view code)
{
    using namespace accountCodes;
    return code == AUTHENTICATION_REQUIRED || code == SESSION_REVOKED;
}

// Access to the signed-in business is gone: signed out, or the session changed under a waiting
// operation. Whoever holds the open ledger or the security screen closes it and returns to
// sign-in.
inline bool isAccessLost(std::string_view code)
{
    return isSignedOut(code) || code == accountCodes::SESSION_CHANGED;
}

// The service could not be reached or did not serve: worth trying again later.
inline bool isUnreachable(std::string_view code)
{
    using namespace accountCodes;
    static constexpr std::array<std::string_view, 5> group = {SERVER_UNREACHABLE, CONNECTION_FAILED,
                                                              CONNECTION_TIMEOUT, SECURE_CONNECTION_FAILED,
                                                              SERVICE_UNAVAILABLE};
    return account_detail::among(group, code);
}

} // namespace korvila
