#pragma once
// The device enrollment's view of the account service's enrollment endpoint. The vault does not
// know the account client: start-up wires an adapter over it. Failures of the service reach the
// enrollment as whatever the adapter throws (the account client's failures) and pass through.

#include "json/Json.h"
#include <QCoro/QCoroTask>
#include <memory>
#include <string>

namespace korvila {

// A parsed answer object; shared and immutable.
using EnrollmentAnswer = std::shared_ptr<const json::Document>;

class EnrollmentRemote
{
public:
    virtual ~EnrollmentRemote() = default;
    // The service's enrollment: {"state": "empty"}, {"state": "legacy", ...} or
    // {"state": "ready", "bundle": {...}}; unchecked.
    virtual QCoro::Task<EnrollmentAnswer> read() = 0;
    // Stores the bundle (its JSON text) unless one exists; the answer names what is stored.
    virtual QCoro::Task<EnrollmentAnswer> initialize(std::string bundleJson) = 0;
};

} // namespace korvila
