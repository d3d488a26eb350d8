#pragma once
// The SQLite implementation of the storage (Store.h): connections, prepared statements,
// transactions and a small pool so that request threads read in parallel (WAL) while writes
// take turns. One process only: the data folder's lock (main.cpp) keeps others out.

#include "Store.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvila::server {

namespace sqlite {

class Statement
{
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view text);
    // Binds without copying: `text` must stay alive until the statement has run.
    void bindStatic(int index, std::string_view text);
    void bindNull(int index);
    bool step();
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    std::int64_t changes() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection final : public server::Connection
{
public:
    explicit Connection(const std::string& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() override;

    void exec(std::string_view sql) override;
    server::Statement prepare(std::string_view sql) override;

private:
    sqlite3* db_ = nullptr;
};

} // namespace sqlite

// A set of connections to one database file. A write runs inside BEGIN IMMEDIATE ... COMMIT,
// one writer at a time; a read on a connection of its own for a read-only snapshot.
class SqliteDatabase final : public Database
{
public:
    explicit SqliteDatabase(std::string path);
    ~SqliteDatabase() override;

    Engine engine() const override { return Engine::sqlite; }

protected:
    std::unique_ptr<TransactionImpl> begin(Kind kind, std::string_view scope) override;

private:
    class Tx;
    std::unique_ptr<sqlite::Connection> lease();
    void give(std::unique_ptr<sqlite::Connection> c);
    void wroteSomething();
    void checkpointLoop();
    std::string path_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<sqlite::Connection>> pool_;
    std::mutex writeMutex_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread checkpointer_;
};

} // namespace korvila::server
