#pragma once
// What one exchange with the account service gives back: the HTTP status and the body as a
// parsed JSON object. The body may hold secrets (tokens, sealed data), so the text form never
// shows it.

#include "json/Json.h"
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvila {

// A JSON object owned together with the document it was parsed from; cheap to copy (shared,
// immutable). The default value is the empty object, which is what an exchange yields when the
// service sent nothing usable.
class ResponseBody
{
public:
    ResponseBody();

    // Parses `text` as one JSON object; anything else (bad UTF-8, bad JSON, an array, a string
    // ...) throws AccountFailure "INVALID_SERVER_RESPONSE".
    static ResponseBody parseObject(std::string text);
    // The object {"code": code}.
    static ResponseBody withCode(std::string_view code);

    bool isEmpty() const { return root().size() == 0; }
    json::Value root() const;
    std::optional<json::Value> find(std::string_view key) const { return root().find(key); }
    // The compact text the object was read from ("{}" for the empty object).
    const std::string& text() const;
    // The "code" member when it is a string.
    std::optional<std::string> code() const;

private:
    struct Holder;
    static std::shared_ptr<const Holder> emptyObject();
    std::shared_ptr<const Holder> holder_;
};

class AccountResponse
{
public:
    AccountResponse(int status, ResponseBody body) : status_(status), body_(std::move(body)) {}
    int status() const { return status_; }
    const ResponseBody& body() const { return body_; }
    // "AccountResponse(200, <redacted>)"
    QString toString() const;

private:
    int status_;
    ResponseBody body_;
};

} // namespace korvila
