#pragma once
// Monthly archives kept in memory the way the account service keeps them, for the in-memory
// ledger remotes: stored once per month (the same envelope text again answers as the first time,
// another one conflicts), listed oldest first, read by month, and refused when the envelope is
// not bound to the business, the month's object and revision 1.

#include "account/AccountClient.h"
#include "account/AccountFailure.h"
#include "account/AccountResponse.h"

#include "json/Json.h"
#include <QString>
#include <map>
#include <string>

namespace korvila::test {

class MemoryArchives
{
public:
    explicit MemoryArchives(QString businessId) : businessId_(std::move(businessId)) {}

    // Month ("YYYY-MM") to the envelope text as written; ordered, so the oldest month is first.
    std::map<QString, std::string> stored;

    ResponseBody list() const
    {
        json::Writer w;
        w.beginObject().key("archives").beginArray();
        for (const auto& [month, envelope] : stored)
            w.beginObject()
                .key("month")
                .string(month.toStdString())
                .key("bytes")
                .integer(static_cast<std::int64_t>(envelope.size()))
                .endObject();
        w.endArray().endObject();
        return ResponseBody::parseObject(w.take());
    }

    ResponseBody read(const QString& month) const
    {
        requireMonth(month);
        const auto it = stored.find(month);
        if (it == stored.end())
            throw AccountFailure(accountCodes::ARCHIVE_NOT_FOUND);
        return ResponseBody::parseObject("{\"month\":\"" + month.toStdString() +
                                         "\",\"envelope\":" + it->second + "}");
    }

    ResponseBody write(const QString& month, const std::string& envelopeJson)
    {
        requireMonth(month);
        if (!boundTo(month, envelopeJson))
            throw AccountFailure(accountCodes::INVALID_ARCHIVE);
        if (const auto it = stored.find(month); it != stored.end() && it->second != envelopeJson)
            throw AccountFailure(accountCodes::ARCHIVE_CONFLICT);
        stored.emplace(month, envelopeJson);
        return ResponseBody::parseObject("{\"month\":\"" + month.toStdString() +
                                         "\",\"bytes\":" + std::to_string(envelopeJson.size()) + "}");
    }

private:
    static void requireMonth(const QString& month)
    {
        if (!isArchiveMonth(month))
            throw AccountFailure(accountCodes::INPUT_NOT_ACCEPTED);
    }

    bool boundTo(const QString& month, const std::string& envelopeJson) const
    {
        const auto doc = json::Document::parse(envelopeJson);
        const auto text = [&](const char* key) {
            const auto v = doc.root().find(key);
            return v && v->isString() ? std::string(v->asString()) : std::string();
        };
        const auto revision = doc.root().find("revision");
        return text("tenant_id") == businessId_.toStdString() &&
               text("object_id") == "archive-" + month.toStdString() && text("purpose") == "document" &&
               revision && revision->isInteger() && revision->asInt64() == 1;
    }

    QString businessId_;
};

} // namespace korvila::test
