/*
 * Wraps libpq for the store. `postgresPlaceholders` rewrites SQLite-style placeholders. A
 * `Statement` collects its parameters as text, runs once with `PQexecParams` on the first `step`
 * or `run`, and then walks the result row by row. `Connection` owns a `PGconn`, and both turn
 * libpq failures into `PgError` carrying the SQLSTATE when a result provides one.
 */
#include "Postgres.h"

#include <charconv>
#include <libpq-fe.h>

namespace korvila::server::pg {

namespace {

// The SQLSTATE comes only from a result. Without a result, the message comes from the connection
// and the state stays empty.
PgError failure(const char* what, pg_conn* conn, const pg_result* result)
{
    std::string state;
    if (result) {
        if (const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE))
            state = s;
    }
    const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    return PgError(std::string(what) + ": " + (message && *message ? message : "unknown error"), state);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string postgresPlaceholders(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    // `next` counts plain "?" marks and `numbered` records whether "?N" has appeared; each form
    // rejects the other.
    int next = 0;
    bool numbered = false;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name; a doubled quote inside stays part of it.
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
            out.append(sql.substr(i, stop - i));
            i = stop;
            continue;
        }
        // A line comment is copied up to its newline, so a "?" inside it is not counted.
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            out.append(sql.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (c != '?') {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < sql.size() && isDigit(sql[j]))
            ++j;
        if (j == i + 1) {
            if (numbered)
                throw StoreError("placeholders: \"?\" after \"?N\"");
            // "SELECT ?, ?" becomes "SELECT $1, $2".
            out += '$' + std::to_string(++next);
        } else {
            if (next > 0)
                throw StoreError("placeholders: \"?N\" after \"?\"");
            const std::string_view digits = sql.substr(i + 1, j - i - 1);
            if (digits.front() == '0')
                throw StoreError("placeholders: \"?0\"");
            numbered = true;
            out += '$';
            // "?2 ... ?1" becomes "$2 ... $1"; the digits are copied as written.
            out.append(digits);
        }
        i = j;
    }
    return out;
}

Statement::Statement(pg_conn* conn, std::string_view sql) : conn_(conn), sql_(postgresPlaceholders(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), sql_(std::move(other.sql_)), params_(std::move(other.params_)),
      result_(other.result_), row_(other.row_)
{
    // Clearing the source's result means only the new object frees it.
    other.result_ = nullptr;
}

Statement::~Statement()
{
    PQclear(result_);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    return bind(index, std::string_view(std::to_string(value)));
}

Statement& Statement::bind(int index, std::string_view text)
{
    if (index < 1)
        throw StoreError("bind: parameter index below 1");
    // Binding index 3 first grows the list to three entries; unbound ones stay null and are sent
    // as SQL NULL.
    if (params_.size() < static_cast<std::size_t>(index))
        params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index) - 1] = std::string(text);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (index < 1)
        throw StoreError("bind: parameter index below 1");
    if (params_.size() < static_cast<std::size_t>(index))
        params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index) - 1].reset();
    return *this;
}

void Statement::execute()
{
    std::vector<const char*> values;
    values.reserve(params_.size());
    for (const auto& p : params_)
        values.push_back(p ? p->c_str() : nullptr);
    // Text parameters and results: the server converts them to and from the columns' types.
    result_ = PQexecParams(conn_, sql_.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0);
    const ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw failure("run", conn_, result_);
}

bool Statement::step()
{
    if (!result_)
        execute();
    // `row_` starts at -1. With two rows, step moves to 0, then to 1, then reports false because 2
    // is not below 2.
    if (row_ + 1 >= PQntuples(result_))
        return false;
    ++row_;
    return true;
}

void Statement::run()
{
    if (!result_)
        execute();
}

std::int64_t Statement::integer(int column) const
{
    // Reading a NULL column, or reading before any row, gives 0 rather than an error.
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, column))
        return 0;
    const char* text = PQgetvalue(result_, row_, column);
    const char* end = text + PQgetlength(result_, row_, column);
    std::int64_t value = 0;
    if (std::from_chars(text, end, value).ec != std::errc())
        throw StoreError("integer: not a whole number");
    return value;
}

std::string Statement::text(int column) const
{
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, column))
        return {};
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<std::size_t>(PQgetlength(result_, row_, column)));
}

bool Statement::isNull(int column) const
{
    return !result_ || row_ < 0 || PQgetisnull(result_, row_, column);
}

std::int64_t Statement::changes() const
{
    if (!result_)
        return 0;
    const char* n = PQcmdTuples(result_);
    std::int64_t value = 0;
    // A command that affects no rows leaves the text empty, so parsing fails and 0 is returned.
    std::from_chars(n, n + std::char_traits<char>::length(n), value);
    return value;
}

Connection::Connection(const std::string& uri)
{
    conn_ = PQconnectdb(uri.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // The message names the host and the reason, never a password (the URI is not repeated).
        std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        // "08001" is the standard SQLSTATE for a client that could not establish a connection.
        throw PgError("connect: " + message, "08001");
    }
    // Notices ("drop cascades to ...", "there is no transaction in progress") would go to
    // standard error as they are; failures arrive as PgError instead.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection()
{
    PQfinish(conn_);
}

bool Connection::idle() const
{
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

void Connection::exec(std::string_view sql)
{
    const std::string text(sql);
    pg_result* result = PQexec(conn_, text.c_str());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // The error is built before `PQclear`, because its message is read from the result.
        PgError error = failure("exec", conn_, result);
        PQclear(result);
        throw error;
    }
    PQclear(result);
}

} // namespace korvila::server::pg
