/*
 * Keeps an undo record of one update run below the game folder's sessions folder. Each Before*
 * hook takes the mutex and, on the first change, opens a numbered session folder holding a journal
 * that starts with its header and a Started line. The hook then journals the step, and before a
 * file is replaced it gives the old file a second name under the saved-files folder. m_seen holds
 * the relative paths already handled, so each file and folder is journaled and saved once per
 * session. End closes the journal and prunes old sessions; CloseInterruptedSessions later writes a
 * "killed" end into journals that lack one.
 */
#include "update/UpdateSession.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Trace.h"
#include "support/DirectoryUtils.h"
#include "update/RunFolders.h"

namespace kaldra {
namespace {

// Sessions are numbered; a finished undo renames its folder with this
// suffix before deleting it, so a kill in the middle of the delete leaves
// no half session that looks kept.
constexpr std::string_view kGoneSuffix = ".gone";
constexpr int kNameDigits = 6;

// Only names of exactly six decimal digits count, so leftovers such as "000004.gone" are never
// listed as sessions.
bool IsSessionName(const std::string& name) {
    return name.size() == kNameDigits && name.find_first_not_of("0123456789") == std::string::npos;
}

// Zero-pads to six digits, e.g. 12 gives "000012"; the min keeps the pad count from going below
// zero when the number has more digits.
std::string SessionName(long number) {
    std::string digits = std::to_string(number);
    return std::string(kNameDigits - std::min<std::size_t>(digits.size(), kNameDigits), '0') +
           digits;
}

// Keeps the formatted line only up to its first tab, which gives the hook the step's own text.
std::string StepText(const JournalLine& line) {
    const std::string text = FormatJournalLine(line);
    return text.substr(0, text.find('\t'));
}

}  // namespace

std::string SessionsFolderOf(const std::string& gameFolder) {
    return platform::JoinPath(gameFolder, kSessionsFolderName);
}

// Because the names are fixed-width and zero-padded, name order matches number order, so a sorted
// listing gives oldest first; a missing or unreadable root gives an empty list.
std::vector<std::string> ListSessionFolders(const std::string& gameFolder) {
    std::vector<std::string> out;
    const std::string root = SessionsFolderOf(gameFolder);
    const auto entries = SortedListing(root);
    if (!entries) {
        return out;
    }
    for (const platform::DirEntry& entry : *entries) {
        if (entry.isFolder && !entry.isLink && IsSessionName(entry.name)) {
            out.push_back(platform::JoinPath(root, entry.name));
        }
    }
    return out;
}

// A negative keep is clamped to 0, which disables the session just as 0 does.
UpdateSession::UpdateSession(std::string gameFolder, int keep, JournalStepHook hook)
    : m_gameFolder(std::move(gameFolder)), m_keep(std::max(0, keep)), m_hook(std::move(hook)) {}

// Ending here means a session that is never ended explicitly still gets its Ended line and
// pruning.
UpdateSession::~UpdateSession() {
    End();
}

// Returns at once when a folder is already open, so every hook may call it. Callers check
// Enabled() again afterwards because this can set m_keep to 0.
Status UpdateSession::Open() {
    if (!m_folder.empty()) {
        return {};
    }
    const std::string root = SessionsFolderOf(m_gameFolder);
    if (!platform::IsFolder(root) && !platform::IsWritableFolder(m_gameFolder)) {
        // A player who may write interface but not the game folder beside
        // it (an installation owned by another user) still gets updates,
        // only without an undo.
        platform::DebugTrace("游戏文件夹 " + m_gameFolder + " 不可写，本次更新无法撤销。");
        m_keep = 0;
        return {};
    }
    if (!platform::IsFolder(root) && !platform::CreateFolder(root)) {
        return Fail("无法建立文件夹 " + root + "，为了能撤销更新，本次不更新。");
    }
    if (Status inside = CheckFoldersInsideGameFolder(m_gameFolder, {root}); !inside) {
        return inside;
    }
    // The next number is one past the highest six-digit prefix of any entry, ".gone" remains
    // included, e.g. 000003 and 000007.gone give 000008.
    long next = 1;
    if (const auto entries = platform::ListDirectory(root)) {
        for (const platform::DirEntry& entry : *entries) {
            const std::string name = entry.name.substr(0, kNameDigits);
            if (IsSessionName(name)) {
                next = std::max(next, std::stol(name) + 1);
            }
        }
    }
    const std::string folder = platform::JoinPath(root, SessionName(next));
    if (!platform::CreateFolder(folder)) {
        return Fail("无法建立文件夹 " + folder + "，为了能撤销更新，本次不更新。");
    }
    auto journal = platform::File::Open(platform::JoinPath(folder, kJournalFileName),
                                        platform::File::Mode::CreateNew);
    const std::string head = JournalHeader();
    // The folder is removed on failure, so no session stays without a journal header.
    if (!journal || !journal->Write(head.data(), head.size())) {
        DeleteTree(folder);
        return Fail("无法写更新记录 " + folder + "（磁盘已满？），本次不更新。");
    }
    // m_folder is set only once the header is on disk, so a failed Open is tried again by the next
    // hook.
    m_folder = folder;
    m_journal = std::move(journal);
    return Write({JournalStep::Started, std::to_string(platform::CurrentUnixTime()), "", ""});
}

// A failed append returns an error, and the caller must then not perform the step the line
// describes.
Status UpdateSession::Write(const JournalLine& line) {
    const std::string text = FormatJournalLine(line);
    if (!m_journal || !m_journal->Write(text.data(), text.size())) {
        return Fail("无法写更新记录 " + m_folder + "（磁盘已满？），这一步没有做。");
    }
    if (m_hook) {
        m_hook(StepText(line) + " " + line.a);
    }
    return {};
}

// Walks every prefix of the relative path, e.g. "a/b/c" gives "a", then "a/b", then "a/b/c". Each
// prefix that is missing and not yet seen is journaled as Folder once. The return at npos comes
// before slash + 1 could wrap around.
Status UpdateSession::JournalMissingFolders(const std::string& path) {
    const auto relative = RelativeBelow(m_gameFolder, path);
    if (!relative) {
        return Fail(path + " 不在游戏文件夹里，不写。");
    }
    // Outermost first, so an undo removes them innermost first.
    std::size_t slash = 0;
    for (;;) {
        slash = relative->find('/', slash + 1);
        const std::string part = relative->substr(0, slash);
        const auto full = PathBelow(m_gameFolder, part);
        if (full && !platform::PathExists(*full) && m_seen.insert(part).second) {
            if (Status opened = Open(); !opened || !Enabled()) {
                return opened;
            }
            if (Status written = Write({JournalStep::Folder, part, "", ""}); !written) {
                return written;
            }
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

Status UpdateSession::BeforeCreateFolder(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!Enabled()) {
        return {};
    }
    return JournalMissingFolders(path);
}

// An entry in m_seen returns at once, so the kept file stays the one from before the run rather
// than one this run wrote.
Status UpdateSession::BeforeWrite(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!Enabled()) {
        return {};
    }
    const auto relative = RelativeBelow(m_gameFolder, path);
    if (!relative) {
        return Fail(path + " 不在游戏文件夹里，不写。");
    }
    if (m_seen.count(*relative) != 0) {
        return {};
    }
    // Missing parent folders are journaled before the file, so the journal lists them first.
    if (Status folders = JournalMissingFolders(platform::ParentFolderOf(path)); !folders) {
        return folders;
    }
    // Open is needed here as well, for when no parent folder was missing and nothing opened the
    // session yet.
    if (Status opened = Open(); !opened || !Enabled()) {
        return opened;
    }
    // With no regular file at the path, or only a link there, the step is recorded as Added and
    // nothing is saved.
    if (!platform::FileExists(path) || platform::IsLink(path)) {
        if (platform::PathExists(path) && !platform::IsLink(path)) {
            return {};  // a folder: the writer fails on it, nothing to keep
        }
        if (Status written = Write({JournalStep::Added, *relative, "", ""}); !written) {
            return written;
        }
        m_seen.insert(*relative);
        return {};
    }
    // Saved follows only once the second name exists, so a journal with Replaced but no Saved
    // marks a file that was not kept.
    if (Status written = Write({JournalStep::Replaced, *relative, "", ""}); !written) {
        return written;
    }
    // The saved copy mirrors the relative path. A hard link is tried first and a copy is the
    // fallback; if both fail the write is refused.
    const auto saved = PathBelow(platform::JoinPath(m_folder, kSavedFilesFolderName), *relative);
    if (!saved || !platform::CreateFolders(platform::ParentFolderOf(*saved)) ||
        !(platform::LinkFile(path, *saved) || platform::CopyFileTo(path, *saved, true))) {
        return Fail("无法在 " + m_folder + " 留下 " + path +
                    " 原来的文件（磁盘已满？），这个文件本次不更新。");
    }
    if (Status written = Write({JournalStep::Saved, *relative, "", ""}); !written) {
        return written;
    }
    m_seen.insert(*relative);
    return {};
}

// Only journaled: a move keeps the data below the game folder, so nothing is saved.
Status UpdateSession::BeforeMove(const std::string& from, const std::string& to) {
    std::lock_guard lock(m_mutex);
    if (!Enabled()) {
        return {};
    }
    const auto source = RelativeBelow(m_gameFolder, from);
    const auto target = RelativeBelow(m_gameFolder, to);
    if (!source || !target) {
        return Fail(from + " 不在游戏文件夹里，不移动。");
    }
    if (Status opened = Open(); !opened || !Enabled()) {
        return opened;
    }
    return Write({JournalStep::Moved, *source, *target, ""});
}

Status UpdateSession::BeforeVersion(const std::string& folder, const std::string& before,
                                    const std::string& after) {
    std::lock_guard lock(m_mutex);
    if (!Enabled()) {
        return {};
    }
    if (Status opened = Open(); !opened || !Enabled()) {
        return opened;
    }
    return Write({JournalStep::Version, folder, before, after});
}

// Added paths are also in m_seen but have no saved file, so FileExists makes this return false for
// them.
bool UpdateSession::PutBack(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const auto relative = RelativeBelow(m_gameFolder, path);
    if (m_folder.empty() || !relative || m_seen.count(*relative) == 0) {
        return false;
    }
    const auto saved = PathBelow(platform::JoinPath(m_folder, kSavedFilesFolderName), *relative);
    return saved && platform::FileExists(*saved) && platform::LinkFileOver(*saved, path);
}

// Runs once. When no change ever opened a journal, no line is written, but pruning still runs. A
// failure to write the end line is ignored.
void UpdateSession::End() {
    std::lock_guard lock(m_mutex);
    if (m_ended || !Enabled()) {
        return;
    }
    m_ended = true;
    if (m_journal) {
        // Without the end line the next run closes the session as killed.
        (void)Write({JournalStep::Ended, std::to_string(platform::CurrentUnixTime()), "", ""});
        m_journal->Sync();
        m_journal->Close();
        m_journal.reset();
    }
    PruneSessions(m_gameFolder, m_keep);
}

// First deletes ".gone" folders, which a removal left behind when it was cut off after its rename.
void CloseInterruptedSessions(const std::string& gameFolder) {
    const std::string root = SessionsFolderOf(gameFolder);
    if (const auto entries = platform::ListDirectory(root)) {
        for (const platform::DirEntry& entry : *entries) {
            if (entry.isFolder && !entry.isLink && entry.name.size() > kGoneSuffix.size() &&
                entry.name.compare(entry.name.size() - kGoneSuffix.size(), kGoneSuffix.size(),
                                   kGoneSuffix) == 0) {
                DeleteTree(platform::JoinPath(root, entry.name));
            }
        }
    }
    for (const std::string& folder : ListSessionFolders(gameFolder)) {
        const std::string journalPath = platform::JoinPath(folder, kJournalFileName);
        const auto text = platform::ReadWholeFile(journalPath);
        if (!text) {
            continue;
        }
        const auto lines = ParseJournal(*text);
        // Journals that do not parse, that have ended or that are rolling back are left as they
        // are; the last are left for the undo to finish.
        if (!lines || SummariseJournal(*lines).ended || SummariseJournal(*lines).rollingBack) {
            continue;
        }
        // A cut last line is dropped before the end goes after it.
        std::string whole = JournalHeader();
        for (const JournalLine& line : *lines) {
            whole += FormatJournalLine(line);
        }
        whole += FormatJournalLine(
            {JournalStep::Ended, std::to_string(platform::CurrentUnixTime()), "killed", ""});
        platform::WriteFileAtomically(journalPath, whole);
    }
}

// The rename comes first; if it fails, false is returned and nothing is deleted.
bool RemoveSessionFolder(const std::string& folder) {
    const std::string gone = folder + std::string(kGoneSuffix);
    if (!platform::RenameOver(folder, gone)) {
        return false;
    }
    DeleteTree(gone);
    return true;
}

// Removes from the oldest, e.g. five sessions with keep 2 removes the first three. With keep 0 or
// less, all are removed along with the root, once it is empty.
void PruneSessions(const std::string& gameFolder, int keep) {
    std::vector<std::string> folders = ListSessionFolders(gameFolder);
    const std::size_t kept = static_cast<std::size_t>(std::max(0, keep));
    for (std::size_t i = 0; i + kept < folders.size(); ++i) {
        RemoveSessionFolder(folders[i]);
    }
    if (keep <= 0) {
        platform::RemoveEmptyFolder(SessionsFolderOf(gameFolder));
    }
}

}  // namespace kaldra
