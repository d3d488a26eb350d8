#pragma once
// The service's storage, independent of the database engine: a `Database` hands out
// transactions, a transaction's `Connection` prepares `Statement`s. The service writes its SQL
// once, with SQLite's placeholders ("?" or "?N"); the PostgreSQL implementation translates them.
// SQL both engines speak is used everywhere (e.g. `INSERT ... RETURNING id` instead of a
// last-insert id); what differs (the schema's types, its version) is chosen by `engine()`.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvila::server {

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What one engine's prepared statement does; `Statement` is the handle the service holds.
class StatementImpl
{
public:
    virtual ~StatementImpl() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::string_view text) = 0;
    virtual void bindStatic(int index, std::string_view text) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool step() = 0;
    virtual void run() = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t changes() const = 0;
};

// One engine's statement type `S` behind StatementImpl.
template <class S> class StatementOf final : public StatementImpl
{
public:
    template <class... Args> explicit StatementOf(Args&&... args) : s_(std::forward<Args>(args)...) {}
    void bind(int index, std::int64_t value) override { s_.bind(index, value); }
    void bind(int index, std::string_view text) override { s_.bind(index, text); }
    void bindStatic(int index, std::string_view text) override { s_.bindStatic(index, text); }
    void bindNull(int index) override { s_.bindNull(index); }
    bool step() override { return s_.step(); }
    void run() override { s_.run(); }
    std::int64_t integer(int column) const override { return s_.integer(column); }
    std::string text(int column) const override { return s_.text(column); }
    bool isNull(int column) const override { return s_.isNull(column); }
    std::int64_t changes() const override { return s_.changes(); }

private:
    S s_;
};

class Statement
{
public:
    explicit Statement(std::unique_ptr<StatementImpl> impl) : impl_(std::move(impl)) {}

    Statement& bind(int index, std::int64_t value)
    {
        impl_->bind(index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view text)
    {
        impl_->bind(index, text);
        return *this;
    }
    // Binds without copying where the engine allows: `text` must stay alive until the statement has run.
    Statement& bindStatic(int index, std::string_view text)
    {
        impl_->bindStatic(index, text);
        return *this;
    }
    Statement& bindNull(int index)
    {
        impl_->bindNull(index);
        return *this;
    }
    // Advances to the next row; false when done.
    bool step() { return impl_->step(); }
    // Runs a statement that returns no rows.
    void run() { impl_->run(); }
    std::int64_t integer(int column) const { return impl_->integer(column); }
    std::string text(int column) const { return impl_->text(column); }
    bool isNull(int column) const { return impl_->isNull(column); }
    // Rows changed by the INSERT, UPDATE or DELETE that has just run.
    std::int64_t changes() const { return impl_->changes(); }

private:
    std::unique_ptr<StatementImpl> impl_;
};

class Connection
{
public:
    virtual ~Connection() = default;
    // Runs one or more statements without parameters.
    virtual void exec(std::string_view sql) = 0;
    virtual Statement prepare(std::string_view sql) = 0;
};

class Database
{
public:
    enum class Engine
    {
        sqlite,
        postgresql,
    };

    // One engine's transaction: rolls back when destroyed uncommitted.
    class TransactionImpl
    {
    public:
        virtual ~TransactionImpl() = default;
        virtual Connection& conn() = 0;
        virtual void commit() = 0;
    };

    // A transaction that rolls back unless `commit()` was called.
    class Transaction
    {
    public:
        explicit Transaction(std::unique_ptr<TransactionImpl> impl) : impl_(std::move(impl)) {}
        Connection& conn() { return impl_->conn(); }
        Statement prepare(std::string_view sql) { return impl_->conn().prepare(sql); }
        void commit() { impl_->commit(); }

    private:
        std::unique_ptr<TransactionImpl> impl_;
    };

    virtual ~Database() = default;
    virtual Engine engine() const = 0;

    // A write transaction: writers take turns, across every process on the database, so what a
    // write reads stays true until it commits.
    Transaction write() { return Transaction(begin(Kind::write, {})); }
    // A write of one business's ledger and archives (its id in `scope`): it takes turns with the
    // other writes of that business only, so several processes write different businesses'
    // ledgers at once. Nothing else may be written in it. On SQLite the same as `write()`.
    Transaction write(std::string_view scope) { return Transaction(begin(Kind::write, scope)); }
    // A read-only snapshot.
    Transaction read() { return Transaction(begin(Kind::read, {})); }
    // A write that does not wait for the other writers where the engine locks rows: for
    // statements that are safe on their own (an upsert of one counter). On SQLite the same as
    // `write()`.
    Transaction update() { return Transaction(begin(Kind::update, {})); }

protected:
    enum class Kind
    {
        read,
        write,
        update,
    };
    // `scope`: empty, or the business of a scoped write.
    virtual std::unique_ptr<TransactionImpl> begin(Kind kind, std::string_view scope) = 0;
};

// Rolls back a transaction that was not committed, logging a failure instead of throwing (for
// destructors).
void rollbackQuietly(Connection& c);

// "sqlite:DIR" (the file DIR/korvila.sqlite3) or a PostgreSQL URI ("postgresql://..." or
// "postgres://..."). Throws StoreError for anything else or when the database cannot be opened.
std::unique_ptr<Database> openDatabase(const std::string& location);
// True when `location` names a PostgreSQL database.
bool isPostgresLocation(std::string_view location);

} // namespace korvila::server
