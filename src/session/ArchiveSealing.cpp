/*
 * Converts between the ledger's period form and the service's month form, binds each archive to
 * its business and month, and seals or opens archive ledgers through VaultCipher. Both month
 * conversions go through monthShaped, so a malformed text yields an empty string.
 */
#include "session/ArchiveSealing.h"

#include "account/AccountCodes.h"
#include "domain/LedgerCodec.h"
#include "session/SessionCodes.h"
#include "vault/VaultCipher.h"

namespace korvila {

namespace {

// Every archive binding uses this key epoch, so sealing and opening build the same binding.
constexpr std::int64_t keyEpoch = 1;

// "YYYY" + separator + "MM" with a month from 01 to 12.
bool monthShaped(std::string_view text, char separator)
{
    if (text.size() != 7 || text[4] != separator)
        return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6})
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Example: "2026_03" passes the digit checks and gives month 3; "2026_13" and "2026_00" fail
    // the range test.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

std::string withSeparator(std::string_view text, char from, char to)
{
    if (!monthShaped(text, from))
        return {};
    std::string out(text);
    out[4] = to;
    return out;
}

} // namespace

std::string archiveMonth(std::string_view period)
{
    return withSeparator(period, '_', '-');
}

std::string archivePeriod(std::string_view month)
{
    return withSeparator(month, '-', '_');
}

VaultBinding archiveBinding(const std::string& tenant, std::string_view period)
{
    // The binding's object is "archive-" followed by the service month, for example
    // "archive-2026-03" for period "2026_03", at revision 1.
    return VaultBinding(tenant, "archive-" + archiveMonth(period), 1, keyEpoch);
}

std::string sealArchive(const Ledger& archive, const SecretBytes& key, const std::string& tenant)
{
    // The plain text is wiped when the writer goes, as the session does for the live ledger.
    json::Writer text(json::Writer::Style::compact, json::Writer::Buffer::wiped);
    LedgerCodec::toDocument(archive, text);
    return VaultCipher()
        .sealDocumentText(text.text(), archiveBinding(tenant, archive.currentPeriod()), key,
                          EnvelopeVersion::compressed)
        .toJson();
}

LedgerPtr openArchive(const json::Value& envelope, const SecretBytes& key, const std::string& tenant,
                      std::string_view period)
{
    // A malformed period is refused before any decryption, with the same code as an archive of the
    // wrong month.
    if (archiveMonth(period).empty())
        throw SessionFailure(accountCodes::INVALID_ARCHIVE);
    const VaultEnvelope sealed = VaultEnvelope::fromJson(envelope);
    const json::Document document = VaultCipher().openDocument(sealed, key, archiveBinding(tenant, period));
    LedgerPtr ledger = LedgerCodec::fromDocument(document.root());
    if (ledger->revision() != 1 || ledger->currentPeriod() != period)
        throw SessionFailure(accountCodes::INVALID_ARCHIVE);
    return ledger;
}

} // namespace korvila
