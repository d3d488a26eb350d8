#include "PostgresDatabase.h"

namespace korvila::server {

// A pooled libpq connection seen as the service's Connection.
class PostgresDatabase::Conn final : public Connection
{
public:
    explicit Conn(const std::string& uri) : c_(uri) {}
    void exec(std::string_view sql) override { c_.exec(sql); }
    Statement prepare(std::string_view sql) override
    {
        return Statement(std::make_unique<StatementOf<pg::Statement>>(c_.handle(), sql));
    }
    bool idle() const { return c_.idle(); }

private:
    pg::Connection c_;
};

class PostgresDatabase::Tx final : public TransactionImpl
{
public:
    Tx(PostgresDatabase& db, Kind kind, std::string_view scope) : db_(db), conn_(db.lease())
    {
        if (kind == Kind::read) {
            // One snapshot for the whole read, as SQLite gives.
            conn_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            return;
        }
        conn_->exec("BEGIN");
        if (kind != Kind::write)
            return;
        if (scope.empty()) {
            conn_->exec("SELECT pg_advisory_xact_lock(" + std::to_string(writeLockKey) + ")");
            return;
        }
        // A lock of the business's own, in the key space of two 32-bit keys, which never meets the
        // one-key lock above; two businesses sharing a hash merely take turns.
        conn_->prepare("SELECT pg_advisory_xact_lock(" + std::to_string(scopeLockClass) + ", hashtext(?))")
            .bind(1, scope)
            .run();
    }
    ~Tx() override
    {
        if (!done_)
            rollbackQuietly(*conn_);
        // A connection that could not roll back, or broke, is not reused.
        if (conn_->idle())
            db_.give(std::move(conn_));
    }
    Connection& conn() override { return *conn_; }
    void commit() override
    {
        conn_->exec("COMMIT");
        done_ = true;
    }

private:
    PostgresDatabase& db_;
    std::unique_ptr<Conn> conn_;
    bool done_ = false;
};

PostgresDatabase::PostgresDatabase(std::string uri) : uri_(std::move(uri))
{
    give(std::make_unique<Conn>(uri_));
}

PostgresDatabase::~PostgresDatabase() = default;

std::unique_ptr<PostgresDatabase::Conn> PostgresDatabase::lease()
{
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_.empty()) {
            auto c = std::move(pool_.back());
            pool_.pop_back();
            return c;
        }
    }
    return std::make_unique<Conn>(uri_);
}

void PostgresDatabase::give(std::unique_ptr<Conn> c)
{
    // As many as the request workers of a default server, so a busy process does not keep
    // opening connections.
    std::lock_guard lock(poolMutex_);
    if (pool_.size() < 48)
        pool_.push_back(std::move(c));
}

std::unique_ptr<Database::TransactionImpl> PostgresDatabase::begin(Kind kind, std::string_view scope)
{
    return std::make_unique<Tx>(*this, kind, scope);
}

} // namespace korvila::server
