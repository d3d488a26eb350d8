#pragma once
// The account layer's one failure type: every error of the account client reaches callers as an
// AccountFailure carrying one of the codes of AccountCodes.h; the screens turn codes into
// messages.

#include "account/AccountCodes.h"

#include "json/Failure.h"

namespace korvila {

class AccountFailure : public Failure
{
public:
    using Failure::Failure;
};

} // namespace korvila
