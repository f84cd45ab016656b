/*
 * Keeps accounts, and one backup for each account, in a SQLite file, storing each password digest
 * only as a libsodium Argon2id string. Open starts libsodium, opens the file and creates both
 * tables; after that, every statement runs under m_mutex on the single connection. CheckPassword
 * uses an atomic counter to bound how many slow hash checks run at once. It holds the mutex only
 * while StoredHash reads the row, so the hashing itself runs outside the lock.
 */
#include "refserver/AccountStore.h"

#include <sodium.h>
#include <sqlite3.h>

#include <ctime>

namespace kaldra::refserver {
namespace {

// Names are BLOB keys, so the raw GBK bytes of a name are compared byte for byte with no text
// collation.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS accounts("
    "  name BLOB PRIMARY KEY, pwhash TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS backups("
    "  name BLOB PRIMARY KEY REFERENCES accounts(name), data BLOB NOT NULL,"
    "  updated INTEGER NOT NULL);";

// A finished statement, whatever path leaves the function.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        // A failed prepare leaves m_stmt null, which Ok() reports; finalizing a null statement
        // does nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    void BindBlob(int index, std::string_view bytes) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound view need not outlive the
        // call.
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void BindText(int index, std::string_view text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindInt(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    int Step() { return sqlite3_step(m_stmt); }
    std::string Column(int index) {
        const void* data = sqlite3_column_blob(m_stmt, index);
        const int size = sqlite3_column_bytes(m_stmt, index);
        // A NULL column and an empty blob both come back as an empty string.
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Keeps the unknown-account path as slow as the known one, so timing does not
// tell which names exist.
const std::string& DummyHash() {
    // Hashed once, on first use. If hashing fails, the empty string turns every check for an
    // unknown name into a plain mismatch.
    static const std::string hash = [] {
        char out[crypto_pwhash_STRBYTES] = {};
        const char pw[] = "0123456789abcdef0123456789abcdef";
        if (crypto_pwhash_str(out, pw, sizeof pw - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
            return std::string();
        }
        return std::string(out);
    }();
    return hash;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<AccountStore> AccountStore::Open(const std::string& path, std::string* error) {
    if (sodium_init() < 0) {
        if (error) {
            *error = "libsodium cannot start";
        }
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot open the account database " + path + ": " +
                     (db ? sqlite3_errmsg(db) : "out of memory");
        }
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms on a locked database before a statement fails.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) {
            *error = "cannot prepare the account database " + path + ": " +
                     (message ? message : "unknown error");
        }
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<AccountStore>(new AccountStore(db));
}

AccountStore::~AccountStore() {
    sqlite3_close(m_db);
}

AccountStore::AddResult AccountStore::AddAccount(std::string_view name,
                                                 std::string_view passwordDigest) {
    if (name.empty()) {
        return AddResult::Failed;
    }
    // Lower-casing before hashing lets a digest sent in upper case later match the same digest
    // sent in lower case, and the other way round.
    const std::string digest = LowerCase(passwordDigest);
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, digest.data(), digest.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return AddResult::Failed;
    }
    // The hash is made before the mutex is taken, so the slow work does not block other
    // statements.
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, "INSERT INTO accounts(name, pwhash, created) VALUES(?1, ?2, ?3)");
    if (!insert.Ok()) {
        return AddResult::Failed;
    }
    insert.BindBlob(1, name);
    insert.BindText(2, hash);
    insert.BindInt(3, static_cast<std::int64_t>(std::time(nullptr)));
    const int rc = insert.Step();
    if (rc == SQLITE_DONE) {
        return AddResult::Added;
    }
    // A duplicate name breaks the primary key, and the extended error code tells that case apart
    // from other failures.
    return sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_PRIMARYKEY ? AddResult::Exists
                                                                          : AddResult::Failed;
}

std::optional<std::string> AccountStore::StoredHash(std::string_view name) {
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT pwhash FROM accounts WHERE name = ?1");
    if (!select.Ok()) {
        return std::nullopt;
    }
    select.BindBlob(1, name);
    if (select.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return select.Column(0);
}

AccountStore::CheckResult AccountStore::CheckPassword(std::string_view name,
                                                      std::string_view passwordDigest) {
    // Each check takes tens of megabytes for a moment: bound how many run.
    if (m_checksRunning.fetch_add(1) >= m_maxChecks.load()) {
        m_checksRunning.fetch_sub(1);
        return CheckResult::Busy;
    }
    const std::string digest = LowerCase(passwordDigest);
    const auto stored = StoredHash(name);
    const std::string& hash = stored ? *stored : DummyHash();
    // An empty hash skips verification and counts as a mismatch.
    const bool match =
        !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), digest.data(), digest.size()) == 0;
    m_checksRunning.fetch_sub(1);
    // Requiring stored keeps a match against the dummy hash from ever giving Ok.
    return stored && match ? CheckResult::Ok : CheckResult::Wrong;
}

bool AccountStore::SaveBackup(std::string_view name, std::string_view archive) {
    std::lock_guard lock(m_mutex);
    // The upsert keeps one row per name, replacing the data and time stamp when a backup already
    // exists.
    Statement upsert(m_db,
                     "INSERT INTO backups(name, data, updated) VALUES(?1, ?2, ?3) "
                     "ON CONFLICT(name) DO UPDATE SET data = excluded.data, "
                     "updated = excluded.updated");
    if (!upsert.Ok()) {
        return false;
    }
    upsert.BindBlob(1, name);
    upsert.BindBlob(2, archive);
    upsert.BindInt(3, static_cast<std::int64_t>(std::time(nullptr)));
    return upsert.Step() == SQLITE_DONE;
}

std::optional<std::string> AccountStore::LoadBackup(std::string_view name) {
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT data FROM backups WHERE name = ?1");
    if (!select.Ok()) {
        return std::nullopt;
    }
    select.BindBlob(1, name);
    if (select.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return select.Column(0);
}

}  // namespace kaldra::refserver
