#include "Store.h"

#include "Log.h"
#include "PostgresDatabase.h"
#include "Sqlite.h"

namespace korvila::server {

void rollbackQuietly(Connection& c)
{
    try {
        c.exec("ROLLBACK");
    } catch (const std::exception& e) {
        // Called from destructors, which must not throw; nothing of the transaction was committed.
        log::warning("store", std::string("rollback failed: ") + e.what());
    }
}

bool isPostgresSpec(std::string_view spec)
{
    return spec.starts_with("postgresql://") || spec.starts_with("postgres://");
}

std::unique_ptr<Database> openDatabase(const std::string& spec)
{
    if (isPostgresSpec(spec))
        return std::make_unique<PostgresDatabase>(spec);
    if (spec.starts_with("sqlite:") && spec.size() > 7)
        return std::make_unique<SqliteDatabase>(spec.substr(7) + "/korvila.sqlite3");
    throw StoreError("the database is sqlite:DIR or postgresql://...");
}

} // namespace korvila::server
