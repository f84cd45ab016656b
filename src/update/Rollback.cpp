/*
 * Undoes the newest update session from its journal and clears up sessions that a kill
 * interrupted. Undo walks the journal backwards: added files are deleted, replaced files are put
 * back from the session's saved copies, created folders are removed when empty, and moved items
 * are moved back. Marks appended to the journal before and after the undo let a killed undo be
 * replayed. RollBackLastSession first finishes interrupted work and then undoes the last session
 * folder, while ListKeptSessions summarises every session for display.
 */
#include "update/Rollback.h"

#include <algorithm>
#include <set>

#include "config/PluginHolds.h"
#include "net/PartialValidator.h"
#include "platform/FileSystem.h"
#include "platform/LeadingInteger.h"
#include "support/DirectoryUtils.h"
#include "update/RunFolders.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateLock.h"

namespace kaldra {
namespace {

// What the download engine appends to a file it is still fetching.
constexpr std::string_view kPartialSuffix = ".down";

// Fails with a sentence when the journal is absent or does not parse, and ParseJournal's reason
// goes into that sentence.
Result<std::vector<JournalLine>> ReadJournalOf(const std::string& sessionFolder) {
    const auto text = platform::ReadWholeFile(platform::JoinPath(sessionFolder, kJournalFileName));
    if (!text) {
        return Fail("找不到更新记录 " + platform::JoinPath(sessionFolder, kJournalFileName) +
                    "，无法撤销这次更新。");
    }
    auto lines = ParseJournal(*text);
    if (!lines) {
        return Fail("更新记录 " + platform::JoinPath(sessionFolder, kJournalFileName) +
                    " 已损坏（" + lines.error() + "），无法撤销这次更新。");
    }
    return lines;
}

// Builds the report and remembers the folders already swept. In a dry run it only fills the
// report, writing no mark, file or setting and keeping the session folder.
class Undo {
public:
    Undo(std::string programFolder, std::string gameFolder, std::string sessionFolder, bool dryRun,
         const JournalStepHook& hook)
        : m_programFolder(std::move(programFolder)),
          m_gameFolder(std::move(gameFolder)),
          m_sessionFolder(std::move(sessionFolder)),
          m_dryRun(dryRun),
          m_hook(hook) {}

    // The RollingBack mark goes in before any change, so a kill during the undo leaves a journal
    // that FinishInterruptedWork replays. RolledBack is appended only after every step and the
    // hold.
    Result<RollbackReport> Run(const std::vector<JournalLine>& lines) {
        m_report.sessionFolder = m_sessionFolder;
        m_report.summary = SummariseJournal(lines);
        if (!m_dryRun) {
            if (Status begun = Mark(JournalStep::RollingBack); !begun) {
                return Failure{begun.error()};
            }
        }
        std::vector<bool> saved(lines.size(), false);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].step != JournalStep::Replaced) {
                continue;
            }
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j].step == JournalStep::Saved && lines[j].a == lines[i].a) {
                    saved[i] = true;
                    break;
                }
            }
        }
        // Walked from the last line back, so steps are undone in the reverse of their journal
        // order; a folder recorded before the files added into it is reached after those files are
        // deleted.
        for (std::size_t i = lines.size(); i-- > 0;) {
            Step(lines[i], saved[i]);
        }
        if (m_dryRun) {
            return m_report;
        }
        Hold();
        if (Status ended = Mark(JournalStep::RolledBack); !ended) {
            return Failure{ended.error()};
        }
        // Removed only after the RolledBack mark is written; a kill between the two leaves a
        // session that FinishInterruptedWork removes.
        RemoveSessionFolder(m_sessionFolder);
        return m_report;
    }

private:
    // Appends a line with the step and empty fields. It then tells the hook that line's text up to
    // its first tab, or all of it when there is no tab.
    Status Mark(JournalStep step) {
        auto journal = platform::File::Open(platform::JoinPath(m_sessionFolder, kJournalFileName),
                                            platform::File::Mode::Append);
        const std::string text = FormatJournalLine({step, "", "", ""});
        if (!journal || !journal->Write(text.data(), text.size()) || !journal->Close()) {
            return Fail("无法写更新记录 " + m_sessionFolder + "（磁盘已满？），没有撤销。");
        }
        Tell(FormatJournalLine({step, "", "", ""}).substr(0, text.find('\t')));
        return {};
    }

    void Tell(const std::string& step) const {
        if (m_hook) {
            m_hook(step);
        }
    }

    void Step(const JournalLine& line, bool saved) {
        // A path that PathBelow cannot place inside the game folder is reported for the four
        // undoable steps and skipped.
        const auto target = PathBelow(m_gameFolder, line.a);
        if (!target) {
            if (line.step == JournalStep::Added || line.step == JournalStep::Replaced ||
                line.step == JournalStep::Moved || line.step == JournalStep::Folder) {
                m_report.missing.push_back(line.a + "：更新记录里的路径不在游戏文件夹里");
            }
            return;
        }
        // Download leftovers are dropped before the file is restored or deleted, and only outside
        // a dry run.
        if (!m_dryRun && (line.step == JournalStep::Added || line.step == JournalStep::Replaced)) {
            DropHalfWrittenFiles(*target);
        }
        switch (line.step) {
            case JournalStep::Added:
                if (platform::FileExists(*target) || platform::IsLink(*target)) {
                    // Reported as removed in a dry run too, so the report shows what a real undo
                    // would delete.
                    m_report.removed.push_back(line.a);
                    if (!m_dryRun) {
                        platform::DeleteFileAt(*target);
                        Tell("undo-added " + line.a);
                    }
                }
                break;
            case JournalStep::Replaced:
                if (saved) {
                    PutBack(line.a, *target);
                }
                break;
            case JournalStep::Folder:
                if (!m_dryRun) {
                    platform::RemoveEmptyFolder(*target);
                }
                break;
            case JournalStep::Moved:
                MoveBack(line, *target);
                break;
            default:
                break;
        }
    }

    // A run killed in the middle leaves a partial download beside its
    // target, and maybe a writer's temporary file: both belong to the run
    // being undone.
    void DropHalfWrittenFiles(const std::string& target) {
        // The partial file and the file ValidatorPathFor gives for it are deleted. Each parent
        // folder is swept only once per undo, tracked in m_swept.
        const std::string partial = target + std::string(kPartialSuffix);
        for (const std::string& left : {partial, ValidatorPathFor(partial)}) {
            if (platform::FileExists(left)) {
                platform::DeleteFileAt(left);
            }
        }
        const std::string folder = platform::ParentFolderOf(target);
        if (m_swept.insert(folder).second) {
            SweepLeftoverTemporaries({folder});
        }
    }

    // The saved copy lies under the session's saved-files folder at the same relative path. A link
    // is tried before a copy; when both fail, the path moves from putBack to missing, so the
    // report lists it once.
    void PutBack(const std::string& relative, const std::string& target) {
        const auto kept =
            PathBelow(platform::JoinPath(m_sessionFolder, kSavedFilesFolderName), relative);
        if (!kept || !platform::FileExists(*kept)) {
            m_report.missing.push_back(relative + "：更新前的文件已不在 " + m_sessionFolder +
                                       " 里");
            return;
        }
        m_report.putBack.push_back(relative);
        if (m_dryRun) {
            return;
        }
        platform::CreateFolders(platform::ParentFolderOf(target));
        // The kept file stays in the session until the undo is complete, so
        // a replay after a kill finds it again.
        if (!platform::LinkFileOver(*kept, target) && !platform::CopyFileTo(*kept, target)) {
            m_report.putBack.pop_back();
            m_report.missing.push_back(relative + "：无法写回（磁盘已满或没有权限？）");
            return;
        }
        Tell("undo-replaced " + relative);
    }

    // line.a is where the item was and line.b where the update moved it. Nothing at line.b means
    // the move was already undone or the item is gone, and it is reported missing only when
    // neither place has it. When line.a is free, the whole item is renamed back in one step.
    void MoveBack(const JournalLine& line, const std::string& from) {
        const auto to = PathBelow(m_gameFolder, line.b);
        if (!to) {
            m_report.missing.push_back(line.a + "：更新记录里的路径不在游戏文件夹里");
            return;
        }
        if (!platform::PathExists(*to)) {
            if (!platform::PathExists(from)) {
                m_report.missing.push_back(line.a + "：在 " + line.b + " 里找不到");
            }
            return;  // already back (a replay), or gone
        }
        m_report.movedBack.push_back(line.a);
        if (m_dryRun) {
            return;
        }
        if (!platform::PathExists(from) && platform::RenameOver(*to, from)) {
            Tell("undo-moved " + line.a);
            return;
        }
        // Part of it stayed (a folder the server knows inside it): the rest
        // joins it, never over a file that is there.
        MoveTreeExceptKnown(*to, from, true, {});
        RemoveEmptyFolders({*to});
        Tell("undo-moved " + line.a);
    }

    // Each plugin whose version the session changed goes to HoldAfterUndo with the leading integer
    // of the version the session changed it to.
    void Hold() {
        for (const SessionSummary::VersionChange& change : m_report.summary.versions) {
            if (change.after != change.before) {
                settings::HoldAfterUndo(
                    m_programFolder, change.folder,
                    platform::ParseLeadingInteger(change.after, platform::kProfileIntegerRules));
            }
        }
    }

    std::string m_programFolder;
    std::string m_gameFolder;
    std::string m_sessionFolder;
    bool m_dryRun;
    // Held by reference, so the hook must outlive this Undo; each caller here builds and runs the
    // Undo within one statement.
    const JournalStepHook& m_hook;
    RollbackReport m_report;
    std::set<std::string> m_swept;
};

std::uint64_t BytesBelow(const std::string& folder) {
    std::uint64_t bytes = 0;
    WalkFiles(folder, WalkRules{false, true, false},
              [&](const std::string&, const platform::DirEntry& entry) { bytes += entry.size; });
    return bytes;
}

}  // namespace

Result<RollbackReport> RollBackLastSession(const std::string& programFolder,
                                           const std::string& gameFolder, bool dryRun,
                                           const JournalStepHook& hook) {
    // A dry run skips this step, so a preview never removes or replays a session.
    if (!dryRun) {
        // An undo a kill cut short is the one asked for again: it ends, and
        // no older session is undone with it.
        if (auto finished = FinishInterruptedWork(programFolder, gameFolder)) {
            return std::move(*finished);
        }
    }
    // The folder at the back of the listing is the session undone.
    const std::vector<std::string> sessions = ListSessionFolders(gameFolder);
    if (sessions.empty()) {
        return Fail("没有可以撤销的更新（" + SessionsFolderOf(gameFolder) +
                    " 里没有保留的记录）。");
    }
    if (Status inside = CheckFoldersInsideGameFolder(
            gameFolder,
            {InterfaceFolderOf(gameFolder), IsolationFolderOf(gameFolder), sessions.back()});
        !inside) {
        return Failure{inside.error()};
    }
    auto lines = ReadJournalOf(sessions.back());
    if (!lines) {
        return Failure{lines.error()};
    }
    return Undo(programFolder, gameFolder, sessions.back(), dryRun, hook).Run(*lines);
}

Result<RollbackReport> RollBackLastSessionLocked(const std::string& programFolder,
                                                 const std::string& gameFolder) {
    const UpdateLockAttempt lock = UpdateLock::TryAcquire(programFolder, gameFolder);
    if (!lock) {
        return Fail(lock.busy ? std::string(kUpdateBusyText) : lock.refusal);
    }
    return RollBackLastSession(programFolder, gameFolder, false);
}

// Each session with a readable journal is examined. One already marked RolledBack is only removed,
// and one marked RollingBack is undone again without a hook. When several qualify, the report of
// the last one handled is returned, and when none qualify the result is empty. Unreadable journals
// are passed over, and CloseInterruptedSessions runs in every case.
std::optional<RollbackReport> FinishInterruptedWork(const std::string& programFolder,
                                                    const std::string& gameFolder) {
    std::optional<RollbackReport> finished;
    for (const std::string& folder : ListSessionFolders(gameFolder)) {
        const auto lines = ReadJournalOf(folder);
        if (!lines) {
            continue;
        }
        const SessionSummary summary = SummariseJournal(*lines);
        if (summary.rolledBack) {
            RemoveSessionFolder(folder);
            RollbackReport report;
            report.sessionFolder = folder;
            report.summary = summary;
            finished = std::move(report);
        } else if (summary.rollingBack) {
            const JournalStepHook none;
            if (auto replayed = Undo(programFolder, gameFolder, folder, false, none).Run(*lines)) {
                finished = std::move(*replayed);
            }
        }
    }
    CloseInterruptedSessions(gameFolder);
    return finished;
}

std::vector<KeptSession> ListKeptSessions(const std::string& gameFolder) {
    std::vector<KeptSession> out;
    const std::vector<std::string> folders = ListSessionFolders(gameFolder);
    // Reversed to newest first. A session whose journal cannot be read is still listed, with
    // readable false and a default summary, and bytes counts only its saved-files folder.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        KeptSession session;
        session.folder = *it;
        session.bytes = BytesBelow(platform::JoinPath(*it, kSavedFilesFolderName));
        if (const auto lines = ReadJournalOf(*it)) {
            session.summary = SummariseJournal(*lines);
        } else {
            session.readable = false;
        }
        out.push_back(std::move(session));
    }
    return out;
}

}  // namespace kaldra
