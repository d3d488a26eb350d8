// The database schema and its upgrades. `PRAGMA user_version` holds the schema's version; each
// step runs once, in one transaction with the others, so a database is never left half upgraded.

#include "Service.h"

#include <string>

namespace korvila::server {

namespace {

constexpr std::int64_t schemaVersion = 3;

const char* const schemaV1 = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    email_key TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    verified INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE email_codes (
    code_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('verify', 'reset')),
    password_hash TEXT,
    expires_at INTEGER NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX email_codes_account ON email_codes(account_id, kind);
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX sessions_account ON sessions(account_id);
CREATE TABLE refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
CREATE TABLE access_tokens (
    token_hash TEXT PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX access_tokens_expiry ON access_tokens(expires_at);
CREATE TABLE businesses (
    id TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id),
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE enrollments (
    business_id TEXT PRIMARY KEY REFERENCES businesses(id),
    bundle TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE ledger_revisions (
    business_id TEXT NOT NULL REFERENCES businesses(id),
    revision INTEGER NOT NULL,
    request_id TEXT NOT NULL,
    envelope TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (business_id, revision),
    UNIQUE (business_id, request_id)
);
PRAGMA user_version = 1;
)sql";

// A pending address registered with more than one password is "contested": its code activates
// it without a usable password. Each revision knows its size for the quota.
const char* const upgradeToV2 = R"sql(
ALTER TABLE accounts ADD COLUMN contested INTEGER NOT NULL DEFAULT 0;
UPDATE accounts SET contested = 1 WHERE verified = 0 AND
    (SELECT COUNT(DISTINCT password_hash) FROM email_codes c
     WHERE c.account_id = accounts.id AND c.kind = 'verify') > 1;
ALTER TABLE ledger_revisions ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE ledger_revisions SET bytes = length(CAST(envelope AS BLOB));
PRAGMA user_version = 2;
)sql";

// Closed months of a business, each one sealed envelope stored once. Their bytes count in the
// business's quota beside the ledger's revisions.
const char* const upgradeToV3 = R"sql(
CREATE TABLE ledger_archives (
    business_id TEXT NOT NULL REFERENCES businesses(id),
    month TEXT NOT NULL,
    envelope TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (business_id, month)
);
PRAGMA user_version = 3;
)sql";

} // namespace

void Service::migrate(Database& db)
{
    auto tx = db.write();
    auto version = tx.prepare("PRAGMA user_version");
    version.step();
    auto current = version.integer(0);
    if (current > schemaVersion)
        throw StoreError("the database was written by a newer korvila-server (schema " +
                         std::to_string(current) + ")");
    if (current < 1)
        tx.conn().exec(schemaV1);
    if (current < 2)
        tx.conn().exec(upgradeToV2);
    if (current < 3)
        tx.conn().exec(upgradeToV3);
    tx.commit();
}

} // namespace korvila::server
