#pragma once
// The device enrollment's remote over the account client: GET and POST api/vault/enrollment.
// Failures are the client's AccountFailure and pass through the enrollment unchanged.

#include "vault/EnrollmentRemote.h"

#include <memory>

namespace korvila {

class AccountClient;

class AccountEnrollmentRemote final : public EnrollmentRemote
{
public:
    explicit AccountEnrollmentRemote(std::shared_ptr<AccountClient> client);

    QCoro::Task<EnrollmentAnswer> read() override;
    QCoro::Task<EnrollmentAnswer> initialize(std::string bundleJson) override;

private:
    std::shared_ptr<AccountClient> client_;
};

} // namespace korvila
