#pragma once
// Moves a service's data from one database to another (an SQLite service onto PostgreSQL):
// accounts with their codes, sessions and tokens, businesses, enrollments, every ledger revision
// and every archive, in one transaction on the target. The target must be empty (its schema is
// created first if missing); afterwards each table's row count and a hash of its rows in key
// order are compared on both sides, and the copy is rolled back on any difference.

#include "Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvila::server {

struct CopiedTable
{
    std::string name;
    std::int64_t rows = 0;
    std::string sha256; // of the rows in key order, equal on both sides
};

// Throws StoreError "target not empty: <table>" when the target holds any row of the copied
// tables, and "copy differs: <table>" when a table's count or hash differs after the copy.
std::vector<CopiedTable> copyStore(Database& from, Database& to);

} // namespace korvila::server
