/*
 * Forwards the vault enrollment read and initialize requests to the account client and turns each
 * answer body into a shared, immutable parsed JSON document. Text that does not parse becomes an
 * AccountFailure with INVALID_SERVER_RESPONSE, while an exception from the client call itself
 * reaches the caller unchanged.
 */
#include "shell/AccountEnrollmentRemote.h"

#include "account/AccountClient.h"
#include "account/AccountFailure.h"

namespace korvila {

namespace {

// The client hands the answer as a parsed object it owns; the vault gets its own small copy.
EnrollmentAnswer answerFrom(const ResponseBody& body)
{
    try {
        return std::make_shared<const json::Document>(json::Document::parse(body.text()));
    } catch (const json::ParseError&) {
        throw AccountFailure("INVALID_SERVER_RESPONSE");
    }
}

} // namespace

AccountEnrollmentRemote::AccountEnrollmentRemote(std::shared_ptr<AccountClient> client)
    : client_(std::move(client))
{
}

QCoro::Task<EnrollmentAnswer> AccountEnrollmentRemote::read()
{
    auto client = client_;
    auto reading = client->readVaultEnrollment();
    const ResponseBody body = co_await std::move(reading);
    co_return answerFrom(body);
}

QCoro::Task<EnrollmentAnswer> AccountEnrollmentRemote::initialize(std::string bundleJson)
{
    auto client = client_;
    auto initializing = client->initializeVaultEnrollment(std::move(bundleJson));
    const ResponseBody body = co_await std::move(initializing);
    co_return answerFrom(body);
}

} // namespace korvila
