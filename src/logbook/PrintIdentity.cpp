/*
 * Converts a print identity to and from compact JSON text. Any bad input (unparsable, not an
 * object, or holding a non-string field) surfaces as the one LogbookFailure code, never as a JSON
 * error.
 */
#include "logbook/PrintIdentity.h"

#include "logbook/LogbookFailure.h"

#include "json/Json.h"
#include <ostream>

namespace korvila {

namespace {
constexpr std::string_view unavailable = "PRINT_SETTINGS_UNAVAILABLE";

// An absent key yields empty text, so missing fields are allowed; a present value that is not a
// string fails.
std::string member(const json::Value& object, std::string_view key)
{
    std::optional<json::Value> value = object.find(key);
    if (!value)
        return {};
    if (!value->isString())
        throw LogbookFailure(unavailable);
    return std::string(value->asString());
}
} // namespace

PrintIdentity::PrintIdentity(std::string name, std::string registration, std::string address,
                             std::string supplier)
    : name_(std::move(name)), registration_(std::move(registration)), address_(std::move(address)),
      supplier_(std::move(supplier))
{
}

std::string PrintIdentity::toJson() const
{
    json::Writer writer;
    writer.beginObject();
    writer.key("name").string(name_);
    writer.key("registration").string(registration_);
    writer.key("address").string(address_);
    writer.key("supplier").string(supplier_);
    writer.endObject();
    return writer.take();
}

PrintIdentity PrintIdentity::fromJson(std::string_view text)
{
    try {
        json::Document document = json::Document::parse(text);
        json::Value root = document.root();
        if (!root.isObject())
            throw LogbookFailure(unavailable);
        // Only these four keys are looked up; any other key is ignored.
        return PrintIdentity(member(root, "name"), member(root, "registration"), member(root, "address"),
                             member(root, "supplier"));
    } catch (const json::ParseError&) {
        throw LogbookFailure(unavailable);
    } catch (const json::TypeError&) {
        throw LogbookFailure(unavailable);
    }
}

// Writes the private toString form, never the field values.
std::ostream& operator<<(std::ostream& out, const PrintIdentity& identity)
{
    return out << identity.toString();
}

} // namespace korvila
