/*
 * Chooses the storage engine from a location string, and gives transactions a rollback that logs
 * instead of throwing, so their destructors can undo uncommitted work without raising.
 */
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

bool isPostgresLocation(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<Database> openDatabase(const std::string& location)
{
    if (isPostgresLocation(location))
        return std::make_unique<PostgresDatabase>(location);
    // The prefix is seven characters, so "sqlite:/srv/data" opens /srv/data/korvila.sqlite3, while
    // a bare "sqlite:" falls through to the error.
    if (location.starts_with("sqlite:") && location.size() > 7)
        return std::make_unique<SqliteDatabase>(location.substr(7) + "/korvila.sqlite3");
    throw StoreError("the database is sqlite:DIR or postgresql://...");
}

} // namespace korvila::server
