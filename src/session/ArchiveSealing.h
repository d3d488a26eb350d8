#pragma once
// Sealing and opening a monthly archive with the business's data key. An archive is a
// ledger-shaped document in a compressed document envelope bound to the business, the object
// "archive-YYYY-MM" and revision 1, so it never opens as the live ledger, as another month or
// for another business (the vault answers "CONTEXT_MISMATCH" or "AUTHENTICATION_FAILED").
//
// Pure and synchronous: the session runs them on the compute pool with a copy of its key.

#include "domain/Ledger.h"
#include "vault/SecretBytes.h"
#include "vault/VaultBinding.h"

#include "json/Json.h"
#include <string>
#include <string_view>

namespace korvila {

// "2026_03" <-> "2026-03" (the service's month). Empty when the text is not of that form.
std::string archiveMonth(std::string_view period);
std::string archivePeriod(std::string_view month);

// The binding of the archive of `period` ("2026_03") for business `tenant`.
VaultBinding archiveBinding(const std::string& tenant, std::string_view period);

// The JSON text of the sealed envelope of `archive` (its current period is the month).
std::string sealArchive(const Ledger& archive, const SecretBytes& key, const std::string& tenant);

// Opens the envelope of the archive of `period`, decodes the ledger and checks that it is that
// month's archive (revision 1, current period `period`): "INVALID_ARCHIVE" otherwise.
LedgerPtr openArchive(const json::Value& envelope, const SecretBytes& key, const std::string& tenant,
                      std::string_view period);

} // namespace korvila
