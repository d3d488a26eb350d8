#pragma once
// A thin RAII layer over libpq with the same shape as the SQLite layer (Sqlite.h): connections,
// statements with bound parameters read row by row, and failures as StoreError. Statements are
// written with SQLite's placeholders ("?" in order, or "?N"), which `postgresPlaceholders`
// turns into PostgreSQL's "$N", so one query text serves both databases.

#include "Store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace korvila::server::pg {

// A failure with the server's SQLSTATE, so callers can tell a lost race (unique violation
// "23505", serialization failure "40001") from a broken connection.
class PgError : public StoreError
{
public:
    PgError(const std::string& what, std::string sqlState) : StoreError(what), sqlState_(std::move(sqlState))
    {
    }
    const std::string& sqlState() const { return sqlState_; }
    bool uniqueViolation() const { return sqlState_ == "23505"; }
    bool serializationFailure() const { return sqlState_ == "40001" || sqlState_ == "40P01"; }

private:
    std::string sqlState_;
};

// "?" (numbered in order) and "?N" become "$N"; quoted text, quoted names and comments are copied
// unchanged. Throws StoreError for "?0" or a mix of both forms, which SQLite would also refuse or
// read differently.
std::string postgresPlaceholders(std::string_view sql);

class Statement
{
public:
    Statement(pg_conn* conn, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&&) noexcept;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    // The same as bind: libpq copies parameters when the statement runs.
    Statement& bindStatic(int index, std::string_view text) { return bind(index, text); }
    Statement& bindNull(int index);
    // Runs the statement on the first call; then advances to the next row; false when done.
    bool step();
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE that has run.
    std::int64_t changes() const;

private:
    void execute();

    pg_conn* conn_;
    std::string sql_;
    std::vector<std::optional<std::string>> params_;
    pg_result* result_ = nullptr;
    int row_ = -1;
};

class Connection
{
public:
    // `uri`: a libpq connection URI such as postgresql://user@/db?host=/run/postgresql.
    explicit Connection(const std::string& uri);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements without parameters.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(conn_, sql); }
    pg_conn* handle() const { return conn_; }
    // Connected and outside any transaction: fit to go back to a pool.
    bool idle() const;

private:
    pg_conn* conn_ = nullptr;
};

} // namespace korvila::server::pg
