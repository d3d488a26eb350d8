/*
 * Keeps each answer's JSON object and its text behind one shared immutable holder, so copying a
 * body copies a pointer. Every default body shares a single empty object. withCode builds its
 * object through parseObject, so every body passes the same object check.
 */
#include "account/AccountResponse.h"

#include "account/AccountFailure.h"

namespace korvila {

struct ResponseBody::Holder
{
    std::string text;
    json::Document document;
};

std::shared_ptr<const ResponseBody::Holder> ResponseBody::emptyObject()
{
    // Created once on first use; its text is "{}", so isEmpty() holds and text() gives "{}".
    static const auto empty = std::make_shared<const Holder>(Holder{"{}", json::Document::parse("{}")});
    return empty;
}

ResponseBody::ResponseBody() : holder_(emptyObject()) {}

ResponseBody ResponseBody::parseObject(std::string text)
{
    try {
        auto document = json::Document::parse(text);
        // A valid JSON array, string or number is refused just like malformed JSON.
        if (!document.root().isObject()) {
            throw AccountFailure(accountCodes::INVALID_SERVER_RESPONSE);
        }
        ResponseBody body;
        body.holder_ = std::make_shared<const Holder>(Holder{std::move(text), std::move(document)});
        return body;
    } catch (const json::ParseFailure&) {
        throw AccountFailure(accountCodes::INVALID_SERVER_RESPONSE);
    }
}

ResponseBody ResponseBody::withCode(std::string_view code)
{
    json::Writer writer;
    writer.beginObject().key("code").string(code).endObject();
    return parseObject(writer.take());
}

json::Value ResponseBody::root() const
{
    return holder_->document.root();
}

const std::string& ResponseBody::text() const
{
    return holder_->text;
}

std::optional<std::string> ResponseBody::code() const
{
    const auto value = find("code");
    // A missing code and a non-string one both give none, e.g. {"code": 409} yields none.
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    return std::string(value->asString());
}

QString AccountResponse::toString() const
{
    return QStringLiteral("AccountResponse(%1, <redacted>)").arg(status_);
}

} // namespace korvila
