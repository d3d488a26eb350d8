#pragma once
// The codes the ledger session fails with itself, its own failure type, and the groups of codes
// (its own and those of the layers below) it acts on.

#include "account/AccountCodes.h"
#include "domain/DomainCodes.h"
#include "vault/VaultCodes.h"
#include "vault/VaultFailure.h"

#include "json/Failure.h"
#include <string_view>

namespace korvila {

namespace sessionCodes {
inline constexpr std::string_view SESSION_CHANGED = "SESSION_CHANGED";
// A commit whose outcome is unknown must be settled before anything else.
inline constexpr std::string_view SYNC_UNCONFIRMED = "SYNC_UNCONFIRMED";
inline constexpr std::string_view LEDGER_NOT_LOADED = "LEDGER_NOT_LOADED";
inline constexpr std::string_view INVALID_LEDGER_REVISION = "INVALID_LEDGER_REVISION";
inline constexpr std::string_view INVALID_LEDGER_RESPONSE = "INVALID_LEDGER_RESPONSE";
// The archiving run waited too long for the session's other operations to end.
inline constexpr std::string_view SESSION_BUSY = "SESSION_BUSY";
// Any failure that is not a code of the session, the vault, the domain or the account client.
inline constexpr std::string_view SYNC_FAILED = "SYNC_FAILED";
} // namespace sessionCodes

// A session failure is also a vault failure: callers that handle the vault's failures (the
// security page, the shell) handle the session's own codes the same way.
class SessionFailure : public VaultFailure
{
public:
    using VaultFailure::VaultFailure;
};

// The ledger or its envelope failed its checks: the session cannot trust what it holds and closes.
// A broken frame or a plaintext that is no JSON object passed the key's check, so it came from a
// holder of the key and is no transport error. (A frame inflating past the limit is
// DOCUMENT_TOO_LARGE, which a save over the limit also gives; that keeps the session open.)
inline bool isUntrusted(std::string_view code)
{
    return code == codes::INVALID_LEDGER_DOCUMENT || code == sessionCodes::INVALID_LEDGER_RESPONSE ||
           code == vaultCodes::AUTHENTICATION_FAILED || code == vaultCodes::CONTEXT_MISMATCH ||
           code == vaultCodes::INVALID_ENVELOPE || code == vaultCodes::INVALID_COMPRESSION ||
           code == vaultCodes::INVALID_DOCUMENT;
}

} // namespace korvila
