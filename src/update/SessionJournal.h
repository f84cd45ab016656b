#pragma once
// The journal of one update session: what a run did to the game folder, one
// line per step, each written before the step it announces. A kill leaves at
// most a cut last line, which is read as absent; everything before it says
// exactly what happened and what an undo has to do.
//
// Paths are relative to the game folder ("interface/Plugin/a.lua"), with '/'
// between their parts whatever the platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Result.h"

namespace kaldra {

// The folder beside interface that holds the sessions, one folder each;
// inside one: the journal and, below "files", the replaced files at their
// relative paths.
inline constexpr std::string_view kSessionsFolderName = "interface.sessions";
inline constexpr std::string_view kJournalFileName = "journal.txt";
inline constexpr std::string_view kSavedFilesFolderName = "files";

enum class JournalStep {
    Started,      // a: start time
    Folder,       // a: a folder the run creates
    Added,        // a: a file that did not exist before the run wrote it
    Replaced,     // a: an existing file about to be written or removed
    Saved,        // a: the replaced file now lies in the session
    Moved,        // a: from, b: to (isolation)
    Version,      // a: plugin folder (GBK), b: version before ("" none), c: after
    Ended,        // a: end time
    RollingBack,  // an undo began
    RolledBack,   // the undo went through; the session is about to go
};

struct JournalLine {
    JournalStep step = JournalStep::Started;
    std::string a;
    std::string b;
    std::string c;
};

// One line with its newline; fields escaped so that no name can break it.
std::string FormatJournalLine(const JournalLine& line);

// Every complete line of a journal in order; a cut last line is left out.
// Fails when the text is no journal of ours (missing or foreign header).
Result<std::vector<JournalLine>> ParseJournal(std::string_view text);

// The journal's first line.
std::string JournalHeader();

// What a session's journal says, gathered for listing and undoing.
struct SessionSummary {
    std::int64_t started = 0;
    std::optional<std::int64_t> ended;  // none: the run was killed
    bool rollingBack = false;
    bool rolledBack = false;
    int added = 0;
    int replaced = 0;
    int moved = 0;
    std::vector<std::string> movedTo;  // where the moves went (relative)
    struct VersionChange {
        std::string folder;  // GBK
        std::string before;  // "" when the plugin had no record
        std::string after;
    };
    std::vector<VersionChange> versions;
};

SessionSummary SummariseJournal(const std::vector<JournalLine>& lines);

// A relative path of the journal as a path below root; nullopt for one that
// could leave root (absolute, empty, "." or ".." parts, a zero byte).
std::optional<std::string> PathBelow(const std::string& root, std::string_view relative);

// The relative path of `path` below root with '/' separators; nullopt when
// it is not below root or has "." or ".." parts.
std::optional<std::string> RelativeBelow(const std::string& root, const std::string& path);

}  // namespace kaldra
