#pragma once
// Accounts and configuration backups of the reference server, in one SQLite
// file. The client never sends a password, only its MD5 digest, so the digest
// is what we keep, as a slow salted hash (libsodium's Argon2id string).

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace kaldra::refserver {

class AccountStore {
public:
    // ":memory:" gives a store that lives as long as the object. nullptr and
    // an error text when the file cannot be opened or prepared.
    static std::unique_ptr<AccountStore> Open(const std::string& path, std::string* error);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Hash checks are slow on purpose; more at once than this answer "busy".
    void SetMaxConcurrentChecks(int count) { m_maxChecks = count; }

    enum class AddResult { Added, Exists, Failed };
    // name: the account name as the client sends it (GBK bytes).
    AddResult AddAccount(std::string_view name, std::string_view passwordDigest);

    enum class CheckResult { Ok, Wrong, Busy };
    CheckResult CheckPassword(std::string_view name, std::string_view passwordDigest);

    // One backup per account; a new one replaces the old.
    bool SaveBackup(std::string_view name, std::string_view archive);
    // nullopt when the account has no backup (or the store failed).
    std::optional<std::string> LoadBackup(std::string_view name);

private:
    explicit AccountStore(sqlite3* db) : m_db(db) {}
    std::optional<std::string> StoredHash(std::string_view name);

    sqlite3* m_db;
    std::mutex m_mutex;  // one connection, shared by the server's threads
    std::atomic<int> m_checksRunning{0};
    std::atomic<int> m_maxChecks{4};
};

}  // namespace kaldra::refserver
