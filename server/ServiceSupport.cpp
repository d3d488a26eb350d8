/*
 * Builds the shared error replies as {"code": ...} JSON, turns a request body into a JSON object
 * or nothing, and checks text fields: ASCII whitespace trimming, ASCII-only lowering, UTF-8 code
 * point counting, and length and character rules for addresses and passwords. Two query helpers
 * read an account's business and mark its open sessions revoked inside the caller's transaction.
 */
#include "ServiceSupport.h"

#include <algorithm>

namespace korvila::server::detail {

Reply error(int status, std::string_view code)
{
    json::Writer w;
    w.beginObject().key("code").string(code).endObject();
    return Reply{status, w.take()};
}

Reply badRequest()
{
    return error(400, "INVALID_REQUEST");
}

Reply tooMany(std::int64_t retryAfter)
{
    auto reply = error(429, "TOO_MANY_ATTEMPTS");
    // The wait travels on the reply beside the same 429 body that error builds.
    reply.retryAfter = retryAfter;
    return reply;
}

std::optional<json::Document> parseObject(std::string_view body)
{
    try {
        auto doc = json::Document::parse(body);
        // Valid JSON that is not an object, such as [1], is refused like broken JSON.
        if (!doc.root().isObject())
            return std::nullopt;
        return doc;
    } catch (const std::exception&) {
        // A body that is not JSON is the client's mistake; the caller answers 400.
        return std::nullopt;
    }
}

std::optional<std::string_view> stringMember(const json::Value& obj, std::string_view key)
{
    auto v = obj.find(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->asString();
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    // Only A to Z change; bytes from 0x80 up pass unchanged, so non-ASCII letters keep their case.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

std::size_t codePoints(std::string_view s)
{
    // Counts every byte that is not a continuation byte (10xxxxxx): "é" is two bytes and counts
    // once.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool hasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Bytes above 0x7F are not control here, so UTF-8 text passes.
        return u < 0x20 || u == 0x7F;
    });
}

bool isEmail(std::string_view e)
{
    if (e.size() < 3 || e.size() > 254 || hasControl(e))
        return false;
    for (char c : e)
        if (c == ' ' || std::string_view("<>,;:\"\\()[]").find(c) != std::string_view::npos)
            return false;
    auto at = e.find('@');
    // Needs exactly one '@', 1 to 64 bytes before it and at least one after: "a@b" passes.
    return at != std::string_view::npos && at > 0 && at <= 64 && at + 1 < e.size() &&
           e.find('@', at + 1) == std::string_view::npos;
}

bool isPassword(std::string_view p)
{
    auto n = codePoints(p);
    // The bounds count code points, not bytes: 15 two-byte characters (30 bytes) pass, 14 ASCII
    // ones do not.
    return n >= 15 && n <= 128;
}

std::optional<std::string> businessOf(Connection& c, std::int64_t accountId)
{
    auto st = c.prepare("SELECT id FROM businesses WHERE account_id = ?");
    st.bind(1, accountId);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

void revokeSessions(Database::Transaction& tx, std::int64_t accountId, std::int64_t now)
{
    // Already revoked sessions keep their first revocation time, and the change commits or rolls
    // back with the caller's transaction.
    tx.prepare("UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND revoked_at IS NULL")
        .bind(1, now)
        .bind(2, accountId)
        .run();
}

} // namespace korvila::server::detail
