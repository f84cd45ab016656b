#pragma once
// The update session of one run: before a file below the game folder is
// written over or moved away, the old file gets a second name in the
// session folder (a hard link: no copy, and the file stays where it is until
// the writer's rename replaces it), and the journal says what is about to
// happen. An undo replays the journal backwards.
//
// The session folder is made at the first change; a run that changes
// nothing leaves none. With KeepSessions 0 nothing is kept and nothing costs.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/File.h"
#include "support/Result.h"
#include "update/SessionJournal.h"

namespace kaldra {

// gameFolder/interface.sessions
std::string SessionsFolderOf(const std::string& gameFolder);

// The kept sessions' folders, oldest first (their names count up).
std::vector<std::string> ListSessionFolders(const std::string& gameFolder);

using JournalStepHook = std::function<void(const std::string& step)>;

class UpdateSession {
public:
    // keep: how many sessions stay after this one ends; 0 makes none.
    UpdateSession(std::string gameFolder, int keep, JournalStepHook hook = {});
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // Before `path` is written or replaced. The file there, if any, is kept
    // first; a failure (disk full, no room for the journal) means the write
    // must not happen: nothing is lost, the caller's item fails.
    Status BeforeWrite(const std::string& path);
    // Before a folder is made (and every missing folder above it).
    Status BeforeCreateFolder(const std::string& path);
    // Before a folder or file moves from one place below the game folder to
    // another (isolation).
    Status BeforeMove(const std::string& from, const std::string& to);
    // Before a plugin's version record changes (folder GBK; before "" when
    // it had none).
    Status BeforeVersion(const std::string& folder, const std::string& before,
                         const std::string& after);

    // Puts back the file this session kept for path (an item that failed
    // after its download replaced the file); false when none was kept.
    bool PutBack(const std::string& path);

    // The run's end: the journal says so and the oldest sessions beyond
    // the kept number go.
    void End();

private:
    // Under the mutex: false with KeepSessions 0, or where no session can be
    // kept (see Open).
    bool Enabled() const { return m_keep > 0; }
    Status Open();
    Status Write(const JournalLine& line);
    Status JournalMissingFolders(const std::string& path);

    std::string m_gameFolder;
    int m_keep;
    JournalStepHook m_hook;
    std::mutex m_mutex;
    std::string m_folder;  // "" until the first change
    std::optional<platform::File> m_journal;
    std::set<std::string> m_seen;
    bool m_ended = false;
};

// Sessions whose run was killed get their end written, and the remains of
// finished undos go (see FinishInterruptedRollback for the undo itself).
void CloseInterruptedSessions(const std::string& gameFolder);

// Takes a session away in one step (a rename), then deletes it.
bool RemoveSessionFolder(const std::string& folder);

// Deletes the oldest sessions until at most `keep` stay.
void PruneSessions(const std::string& gameFolder, int keep);

}  // namespace kaldra
