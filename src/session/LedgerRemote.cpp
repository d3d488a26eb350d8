/*
 * Forwards each ledger and archive call of the session to the account client. Every method copies
 * the shared client pointer into its own frame before starting the request, so the client stays
 * alive while the request waits, even if this remote is destroyed. Answers come back unchecked,
 * except that account() also checks which business the signed-in account holds.
 */
#include "session/LedgerRemote.h"

#include "account/AccountClient.h"
#include "account/AccountFailure.h"

namespace korvila {

NativeLedgerRemote::NativeLedgerRemote(std::shared_ptr<AccountClient> client, QString businessId)
    : client_(std::move(client)), businessId_(std::move(businessId))
{
}

QCoro::Task<ResponseBody> NativeLedgerRemote::read()
{
    // The client is held by value in the frame, so it outlives the wait even if the remote goes.
    auto client = client_;
    auto reading = client->readLedger();
    co_return co_await std::move(reading);
}

QCoro::Task<ResponseBody> NativeLedgerRemote::commit(QString requestId, std::int64_t expectedRevision,
                                                     std::string envelopeJson)
{
    auto client = client_;
    // Built before it is awaited: g++ 12 mishandles temporaries inside a co_await expression.
    auto committing = client->commitLedger(std::move(envelopeJson), expectedRevision, std::move(requestId));
    co_return co_await std::move(committing);
}

QCoro::Task<BusinessAccount> NativeLedgerRemote::account()
{
    auto client = client_;
    // The id is copied into the frame as well, because the comparison below runs after the wait,
    // when the remote may already be gone.
    const QString businessId = businessId_;
    auto loading = client->account();
    const AccountProfile profile = co_await std::move(loading);
    // A profile with no business, or with another business than the one this remote was made for,
    // fails with SESSION_CHANGED instead of returning a business.
    if (!profile.business() || profile.business()->id() != businessId) {
        throw AccountFailure(accountCodes::SESSION_CHANGED);
    }
    co_return *profile.business();
}

QCoro::Task<ResponseBody> NativeLedgerRemote::listArchives()
{
    auto client = client_;
    auto listing = client->listArchives();
    co_return co_await std::move(listing);
}

QCoro::Task<ResponseBody> NativeLedgerRemote::readArchive(QString month)
{
    auto client = client_;
    auto reading = client->readArchive(std::move(month));
    co_return co_await std::move(reading);
}

QCoro::Task<ResponseBody> NativeLedgerRemote::writeArchive(QString month, std::string envelopeJson)
{
    auto client = client_;
    auto writing = client->writeArchive(std::move(month), std::move(envelopeJson));
    co_return co_await std::move(writing);
}

} // namespace korvila
