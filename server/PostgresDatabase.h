#pragma once
// The PostgreSQL implementation of the storage (Store.h), for several service processes on one
// database. Writes take turns across all of them through transaction-scoped advisory locks, so a
// write's reads (the ledger's head, a refresh token's use, a code) stay true until it commits,
// exactly as with SQLite's single writer: one lock for the accounts' writes, one per business for
// its ledger and archives. Reads run in parallel on snapshots.

#include "Postgres.h"
#include "Store.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvila::server {

class PostgresDatabase final : public Database
{
public:
    // `uri`: a libpq connection URI. Connects once at once, so a wrong URI fails here.
    explicit PostgresDatabase(std::string uri);
    ~PostgresDatabase() override;

    Engine engine() const override { return Engine::postgresql; }

    // The advisory lock every write transaction takes (migrations included).
    static constexpr std::int64_t writeLockKey = 0x4b6f7276696c61; // "Korvila"
    // The first key of a business's lock (scoped writes), the second being its id's hash.
    static constexpr std::int32_t scopeLockClass = 0x4b76;

protected:
    std::unique_ptr<TransactionImpl> begin(Kind kind, std::string_view scope) override;

private:
    class Conn;
    class Tx;
    std::unique_ptr<Conn> lease();
    void give(std::unique_ptr<Conn> c);
    std::string uri_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Conn>> pool_;
};

} // namespace korvila::server
