#pragma once
// The ledger session's view of the account service: read the sealed ledger, commit a new sealed
// revision, load the business record, and list, read and write the monthly archives.
// NativeLedgerRemote is the product's one implementation; tests put fakes or a real service
// behind the same interface.

#include "account/AccountModel.h"
#include "account/AccountResponse.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace korvila {

class AccountClient;

class LedgerRemote
{
public:
    virtual ~LedgerRemote() = default;
    // The answer of the ledger read: "revision" and "envelope", unchecked.
    virtual QCoro::Task<ResponseBody> read() = 0;
    // Sends {"request_id", "expected_revision", "envelope"}; the answer unchecked. `envelopeJson`
    // is the JSON text of the sealed envelope object.
    virtual QCoro::Task<ResponseBody> commit(QString requestId, std::int64_t expectedRevision,
                                             std::string envelopeJson) = 0;
    // The business of the signed-in account; fails with AccountFailure "SESSION_CHANGED" when the
    // account has no business or another one than the session was opened for.
    virtual QCoro::Task<BusinessAccount> account() = 0;
    // The business's monthly archives: {"archives": [{"month", "bytes"}, ...]} oldest first,
    // unchecked.
    virtual QCoro::Task<ResponseBody> listArchives() = 0;
    // The archive of `month` ("YYYY-MM"): {"month", "envelope"}, unchecked; fails with
    // AccountFailure "ARCHIVE_NOT_FOUND" when the month has none.
    virtual QCoro::Task<ResponseBody> readArchive(QString month) = 0;
    // Stores the sealed archive of `month` once; the same envelope again answers as the first
    // time, another one fails with "ARCHIVE_CONFLICT". `envelopeJson` is the JSON text of the
    // envelope sealed for object "archive-" + month, revision 1. The answer {"month", "bytes"}.
    virtual QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson) = 0;
};

class NativeLedgerRemote final : public LedgerRemote
{
public:
    NativeLedgerRemote(std::shared_ptr<AccountClient> client, QString businessId);

    QCoro::Task<ResponseBody> read() override;
    QCoro::Task<ResponseBody> commit(QString requestId, std::int64_t expectedRevision,
                                     std::string envelopeJson) override;
    QCoro::Task<BusinessAccount> account() override;
    QCoro::Task<ResponseBody> listArchives() override;
    QCoro::Task<ResponseBody> readArchive(QString month) override;
    QCoro::Task<ResponseBody> writeArchive(QString month, std::string envelopeJson) override;

private:
    std::shared_ptr<AccountClient> client_;
    QString businessId_;
};

} // namespace korvila
