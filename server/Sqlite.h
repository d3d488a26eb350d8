#pragma once
// A thin RAII layer over SQLite 3: connections, prepared statements, transactions and a small
// pool so that request threads read in parallel (WAL) while writes take turns.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvila::server {

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Statement
{
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    // Binds without copying: `text` must stay alive until the statement has run.
    Statement& bindStatic(int index, std::string_view text);
    Statement& bindNull(int index);
    // Advances to the next row; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection
{
public:
    explicit Connection(const std::string& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    std::int64_t lastInsertId() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A set of connections to one database file. `write()` hands out a connection inside
// BEGIN IMMEDIATE ... COMMIT, one writer at a time; `read()` a connection for a read-only
// snapshot.
class Database
{
public:
    explicit Database(std::string path);
    ~Database();

    class Lease
    {
    public:
        Lease(Database& db, std::unique_ptr<Connection> c) : db_(&db), c_(std::move(c)) {}
        Lease(Lease&& o) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

    private:
        Database* db_;
        std::unique_ptr<Connection> c_;
    };

    // A transaction that rolls back unless `commit()` was called.
    class Transaction
    {
    public:
        Transaction(Database& db, bool write);
        Transaction(const Transaction&) = delete;
        ~Transaction();
        Connection& conn() { return *lease_; }
        Statement prepare(std::string_view sql) { return lease_->prepare(sql); }
        void commit();

    private:
        Database& db_;
        std::unique_lock<std::mutex> writeLock_;
        Lease lease_;
        bool done_ = false;
    };

    Transaction write() { return Transaction(*this, true); }
    Transaction read() { return Transaction(*this, false); }
    Lease lease();

private:
    friend class Lease;
    void give(std::unique_ptr<Connection> c);
    void wroteSomething();
    void checkpointLoop();
    std::string path_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> pool_;
    std::mutex writeMutex_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread checkpointer_;
};

} // namespace korvila::server
