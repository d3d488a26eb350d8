#pragma once
// What the endpoint files of `Service` share: the error answers, reading a JSON request body,
// the checks on addresses, passwords and names, and the few queries more than one endpoint
// makes. Internal to the service.

#include "Service.h"

#include "json/Json.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvila::server::detail {

// {"code": CODE} with `status`.
Reply error(int status, std::string_view code);
Reply badRequest();
// 429 with the seconds to wait in Retry-After.
Reply tooMany(std::int64_t retryAfter);

// The request body as a JSON object, or nothing.
std::optional<json::Document> parseObject(std::string_view body);
// The string member `key`, if the object has it as a string.
std::optional<std::string_view> stringMember(const json::Value& obj, std::string_view key);

std::string_view trim(std::string_view s);
std::string lowerAscii(std::string_view s);
// Unicode code points in valid UTF-8.
std::size_t codePoints(std::string_view s);
bool hasControl(std::string_view s);
// A plausible address that is safe to put in a mail header and an SMTP envelope.
bool isEmail(std::string_view e);
bool isPassword(std::string_view p);

// The business of an account, if it has one.
std::optional<std::string> businessOf(Connection& c, std::int64_t accountId);
// Ends every open session of an account (its tokens stop working at once).
void revokeSessions(Database::Transaction& tx, std::int64_t accountId, std::int64_t now);

} // namespace korvila::server::detail
