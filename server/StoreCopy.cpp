/*
 * Copies every row of a fixed list of tables into an empty database, possibly of the other engine,
 * and proves each table arrived intact. Both schemas are migrated first. The source is read from
 * one snapshot while the target holds one write transaction. Each table is inserted row by row in
 * key order. Both sides are then summarised by row count and by a SHA-256 over their values, read
 * in the same key order, and any mismatch throws. The target is committed only after every table
 * matches.
 */
#include "StoreCopy.h"

#include "Service.h"

#include <memory>
#include <openssl/evp.h>

namespace korvila::server {

namespace {

// The text flag decides whether a value is bound as text or as a 64-bit integer, and whether a key
// column gets a byte-order collation on PostgreSQL.
struct Column
{
    const char* name;
    bool text;
};

// The key columns give the ORDER BY that makes both engines list rows in the same order, which the
// hash comparison depends on.
struct Table
{
    const char* name;
    std::vector<Column> columns;
    std::vector<const char*> key;
    // An identity column whose sequence follows the copied ids on PostgreSQL.
    const char* identity = nullptr;
};

// Parents before children, so every reference finds its row. Attempt counters and back-offs are
// not copied: they expire within the hour and start afresh.
const std::vector<Table>& tables()
{
    static const std::vector<Table> list = {
        {"accounts",
         {{"id", false},
          {"email_key", true},
          {"email", true},
          {"password_hash", true},
          {"verified", false},
          {"created_at", false},
          {"contested", false}},
         {"id"},
         "id"},
        {"email_codes",
         {{"code_hash", true},
          {"account_id", false},
          {"kind", true},
          {"password_hash", true},
          {"expires_at", false},
          {"failures", false}},
         {"code_hash"}},
        {"sessions",
         {{"id", false}, {"account_id", false}, {"created_at", false}, {"revoked_at", false}},
         {"id"},
         "id"},
        {"refresh_tokens",
         {{"token_hash", true}, {"session_id", false}, {"expires_at", false}, {"used_at", false}},
         {"token_hash"}},
        {"access_tokens",
         {{"token_hash", true}, {"session_id", false}, {"expires_at", false}},
         {"token_hash"}},
        {"businesses", {{"id", true}, {"account_id", false}, {"name", true}, {"created_at", false}}, {"id"}},
        {"enrollments", {{"business_id", true}, {"bundle", true}, {"created_at", false}}, {"business_id"}},
        {"ledger_revisions",
         {{"business_id", true},
          {"revision", false},
          {"request_id", true},
          {"envelope", true},
          {"created_at", false},
          {"bytes", false}},
         {"business_id", "revision"}},
        {"ledger_archives",
         {{"business_id", true},
          {"month", true},
          {"envelope", true},
          {"bytes", false},
          {"created_at", false}},
         {"business_id", "month"}},
    };
    return list;
}

// Gives the names in declared order, e.g. "id, account_id, created_at, revoked_at" for sessions.
// The SELECT, the INSERT placeholders and the hashed column indices all rely on this one order.
std::string columnList(const Table& t)
{
    std::string out;
    for (const Column& c : t.columns) {
        if (!out.empty())
            out += ", ";
        out += c.name;
    }
    return out;
}

// Text keys in byte order on both engines (PostgreSQL would otherwise sort by its locale).
std::string selectAll(const Table& t, Database::Engine engine)
{
    // For ledger_revisions on PostgreSQL this builds "business_id COLLATE "C", revision". Only
    // text key columns get the collation.
    std::string order;
    for (const char* k : t.key) {
        if (!order.empty())
            order += ", ";
        order += k;
        for (const Column& c : t.columns) {
            if (engine == Database::Engine::postgresql && c.text && std::string_view(c.name) == k)
                order += " COLLATE \"C\"";
        }
    }
    return "SELECT " + columnList(t) + " FROM " + t.name + " ORDER BY " + order;
}

class Hasher
{
public:
    Hasher() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
            throw StoreError("copy: sha256 unavailable");
    }
    // Each value with a marker and its length, so no two rows hash alike by shifting bytes.
    void value(const Statement& row, int column)
    {
        if (row.isNull(column)) {
            add("N", 1);
            return;
        }
        // Integer columns are hashed through their text form too, so the two sides match only if
        // both engines render each value as the same text.
        const std::string v = row.text(column);
        // A value "ab" feeds "V2:ab" and an empty string feeds "V0:", so an empty string never
        // hashes like NULL's "N".
        const std::string head = "V" + std::to_string(v.size()) + ":";
        add(head.data(), head.size());
        add(v.data(), v.size());
    }
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // Finalising ends the digest, so a Hasher yields one result. SHA-256 gives 32 bytes, which
        // become 64 hex digits.
        EVP_DigestFinal_ex(ctx_.get(), digest, &size);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < size; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 15];
        }
        return out;
    }

private:
    void add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

CopiedTable summarise(Connection& c, const Table& t, Database::Engine engine)
{
    CopiedTable out{t.name, 0, {}};
    Hasher hash;
    // Reads through the given connection, so on the target it sees the rows just inserted by the
    // still-open transaction.
    auto rows = c.prepare(selectAll(t, engine));
    while (rows.step()) {
        ++out.rows;
        for (int i = 0; i < static_cast<int>(t.columns.size()); ++i)
            hash.value(rows, i);
    }
    out.sha256 = hash.hex();
    return out;
}

} // namespace

std::vector<CopiedTable> copyStore(Database& from, Database& to)
{
    Service::migrate(from);
    Service::migrate(to);
    auto source = from.read();
    auto target = to.write();
    for (const Table& t : tables()) {
        // Every table is checked before anything is inserted, so a non-empty target is refused
        // without a partial copy.
        auto count = target.prepare(std::string("SELECT COUNT(*) FROM ") + t.name);
        count.step();
        if (count.integer(0) != 0)
            throw StoreError(std::string("target not empty: ") + t.name);
    }

    std::vector<CopiedTable> copied;
    for (const Table& t : tables()) {
        std::string insert = "INSERT INTO " + std::string(t.name) + " (" + columnList(t) + ") VALUES (";
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            insert += i == 0 ? "?" : ", ?";
        insert += ")";
        auto rows = source.prepare(selectAll(t, from.engine()));
        while (rows.step()) {
            auto put = target.prepare(insert);
            for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
                if (rows.isNull(i))
                    put.bindNull(i + 1);
                else if (t.columns[static_cast<std::size_t>(i)].text)
                    put.bind(i + 1, std::string_view(rows.text(i)));
                else
                    put.bind(i + 1, rows.integer(i));
            }
            put.run();
        }
        // Passing false to setval makes the next generated id exactly MAX+1, or 1 when the table
        // is empty.
        if (t.identity && to.engine() == Database::Engine::postgresql) {
            // New rows continue after the copied ids.
            target.conn().exec(std::string("SELECT setval(pg_get_serial_sequence('") + t.name + "', '" +
                               t.identity + "'), (SELECT COALESCE(MAX(" + t.identity + "), 0) + 1 FROM " +
                               t.name + "), false)");
        }
        const CopiedTable there = summarise(target.conn(), t, to.engine());
        const CopiedTable here = summarise(source.conn(), t, from.engine());
        if (there.rows != here.rows || there.sha256 != here.sha256)
            throw StoreError(std::string("copy differs: ") + t.name);
        copied.push_back(here);
    }
    // Committing last means that an exception anywhere above leaves the target transaction
    // uncommitted, and it rolls back when destroyed.
    target.commit();
    return copied;
}

} // namespace korvila::server
