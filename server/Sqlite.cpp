#include "Sqlite.h"

#include "Log.h"

#include <memory>
#include <sqlite3.h>

namespace korvila::server {

namespace sqlite {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db)
{
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        fail(db_, "bind");
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT copies, so a temporary may be bound.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        fail(db_, "bind");
}

void Statement::bindStatic(int index, std::string_view text)
{
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        fail(db_, "bind");
}

void Statement::bindNull(int index)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        fail(db_, "bind");
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, "step");
}

void Statement::run()
{
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const
{
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    auto n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::changes() const
{
    return sqlite3_changes64(db_);
}

Connection::Connection(const std::string& path)
{
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    // WAL lets readers go on while one writer commits; FULL makes every acknowledged commit
    // durable before the answer leaves.
    // Large pages suit the ledger's multi-megabyte rows (only takes effect on a new file).
    exec("PRAGMA page_size=65536");
    exec("PRAGMA journal_mode=WAL");
    // Checkpoints run on the database's own thread, not inside a commit.
    exec("PRAGMA wal_autocheckpoint=0");
    // After a checkpoint the WAL is cut back to this size, so one burst of large commits does
    // not leave a large file behind.
    exec("PRAGMA journal_size_limit=67108864");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection()
{
    sqlite3_close(db_);
}

server::Statement Connection::prepare(std::string_view sql)
{
    return server::Statement(std::make_unique<StatementOf<Statement>>(db_, sql));
}

void Connection::exec(std::string_view sql)
{
    const std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw StoreError(std::string("exec: ") + msg);
    }
}

} // namespace sqlite

SqliteDatabase::SqliteDatabase(std::string path) : path_(std::move(path))
{
    // Opening the first connection creates the file and switches it to WAL before anything else.
    give(std::make_unique<sqlite::Connection>(path_));
    checkpointer_ = std::thread([this] { checkpointLoop(); });
}

SqliteDatabase::~SqliteDatabase()
{
    {
        std::lock_guard lock(checkpointMutex_);
        stopping_ = true;
    }
    checkpointWake_.notify_all();
    checkpointer_.join();
}

void SqliteDatabase::wroteSomething()
{
    {
        std::lock_guard lock(checkpointMutex_);
        dirty_ = true;
    }
    checkpointWake_.notify_all();
}

// Copies committed pages from the WAL into the database file shortly after writes, without
// blocking readers or writers (PASSIVE); a commit therefore writes its pages once and syncs once.
void SqliteDatabase::checkpointLoop()
{
    std::unique_ptr<sqlite::Connection> conn;
    std::unique_lock lock(checkpointMutex_);
    while (!stopping_) {
        checkpointWake_.wait(lock, [this] { return stopping_ || dirty_; });
        if (stopping_)
            break;
        dirty_ = false;
        lock.unlock();
        try {
            if (!conn)
                conn = std::make_unique<sqlite::Connection>(path_);
            conn->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception& e) {
            // A busy or failing checkpoint is retried after the next write; the WAL holds the data.
            log::warning("store", std::string("checkpoint failed: ") + e.what());
        }
        lock.lock();
        // Batch the work of a burst of commits.
        checkpointWake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; });
    }
    lock.unlock();
    try {
        if (conn)
            conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& e) {
        // The data is safe in the WAL; the next start checkpoints it.
        log::warning("store", std::string("final checkpoint failed: ") + e.what());
    }
}

std::unique_ptr<sqlite::Connection> SqliteDatabase::lease()
{
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_.empty()) {
            auto c = std::move(pool_.back());
            pool_.pop_back();
            return c;
        }
    }
    return std::make_unique<sqlite::Connection>(path_);
}

void SqliteDatabase::give(std::unique_ptr<sqlite::Connection> c)
{
    std::lock_guard lock(poolMutex_);
    if (pool_.size() < 16)
        pool_.push_back(std::move(c));
}

// A transaction on a pooled connection; a write holds the write turn until it ends.
class SqliteDatabase::Tx final : public TransactionImpl
{
public:
    Tx(SqliteDatabase& db, bool write)
        : db_(db),
          writeLock_(write ? std::unique_lock<std::mutex>(db.writeMutex_) : std::unique_lock<std::mutex>()),
          conn_(db.lease())
    {
        conn_->exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Tx() override
    {
        if (!done_)
            rollbackQuietly(*conn_);
        db_.give(std::move(conn_));
    }
    Connection& conn() override { return *conn_; }
    void commit() override
    {
        conn_->exec("COMMIT");
        done_ = true;
        if (writeLock_.owns_lock())
            db_.wroteSomething();
    }

private:
    SqliteDatabase& db_;
    std::unique_lock<std::mutex> writeLock_;
    std::unique_ptr<sqlite::Connection> conn_;
    bool done_ = false;
};

std::unique_ptr<Database::TransactionImpl> SqliteDatabase::begin(Kind kind, std::string_view)
{
    // One process: every write, counters included, takes the one write turn.
    return std::make_unique<Tx>(*this, kind != Kind::read);
}

} // namespace korvila::server
