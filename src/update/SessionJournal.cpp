/*
 * Reads and writes the text journal of an update session and turns its relative paths into paths
 * below a root. Each line is a step word followed by three tab-separated fields escaped as %XX.
 * FormatJournalLine writes a line, ParseJournal checks the header and reads the lines back, and
 * SummariseJournal folds them into counts and lists. PathBelow and RelativeBelow convert between
 * '/'-separated journal paths and platform paths, refusing any that could leave the root.
 */
#include "update/SessionJournal.h"

#include <array>
#include <charconv>

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

// Compared together with its newline, so any other first line, or this one without a newline, is
// not a journal.
constexpr std::string_view kHeader = "kaldra-session 1";

struct StepName {
    JournalStep step;
    std::string_view name;
};

// One table serves both writing and parsing, so the word for each step must stay the same for
// journals already written to remain readable.
constexpr std::array<StepName, 10> kSteps = {{
    {JournalStep::Started, "started"},
    {JournalStep::Folder, "folder"},
    {JournalStep::Added, "added"},
    {JournalStep::Replaced, "replaced"},
    {JournalStep::Saved, "saved"},
    {JournalStep::Moved, "moved"},
    {JournalStep::Version, "version"},
    {JournalStep::Ended, "ended"},
    {JournalStep::RollingBack, "rolling-back"},
    {JournalStep::RolledBack, "rolled-back"},
}};

// Tabs part the fields and a newline ends the line: both, and the escape
// itself, are written as %XX.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Only these four bytes are escaped: tab becomes "%09", newline "%0A", carriage return
        // "%0D" and '%' itself "%25"; every other byte, including non-ASCII bytes, is copied as it
        // is.
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            // High nibble first, then low nibble, in uppercase hex, the only case Unescape
            // accepts.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Lowercase hex gives -1 and so fails the parse, which matches Escape's uppercase output.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two characters after it: "%4" at the end fails, while "%41" with i at 0 and
        // size 3 passes.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = digit(text[i + 1]);
        const int low = digit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example, "%25" gives 2*16+5 = 37, the '%' byte.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Always returns at least one field: an empty line gives one empty field, and "a\tb\t" gives
// three, the last one empty.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return out;
        }
        start = tab + 1;
    }
}

std::int64_t SecondsOf(std::string_view text) {
    std::int64_t value = 0;
    // from_chars leaves value untouched when the text does not start with a number, so such text
    // gives 0; "12abc" gives 12.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Empty parts are refused, and these also come from "a//b" or a trailing slash.
bool IsPlainPart(std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find('\0') == std::string_view::npos;
}

}  // namespace

std::string JournalHeader() {
    return std::string(kHeader) + "\n";
}

std::string FormatJournalLine(const JournalLine& line) {
    std::string out;
    // The line opens with the step's word; three escaped fields follow, so every written line has
    // exactly four tab-separated fields.
    for (const StepName& step : kSteps) {
        if (step.step == line.step) {
            out = step.name;
        }
    }
    for (const std::string* field : {&line.a, &line.b, &line.c}) {
        out += '\t';
        out += Escape(*field);
    }
    out += '\n';
    return out;
}

Result<std::vector<JournalLine>> ParseJournal(std::string_view text) {
    // Compares the first 17 bytes with the header and its newline; shorter text fails the same
    // way.
    if (text.substr(0, kHeader.size() + 1) != JournalHeader()) {
        return Fail("不是更新记录");
    }
    text.remove_prefix(kHeader.size() + 1);
    std::vector<JournalLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;  // cut by a kill: the step it announced never began
        }
        const std::vector<std::string_view> fields = Fields(text.substr(0, end));
        text.remove_prefix(end + 1);
        JournalLine line;
        bool known = false;
        for (const StepName& step : kSteps) {
            // Fields always returns at least one entry, so fields[0] exists even for an empty
            // line, which then matches no step and fails.
            if (step.name == fields[0]) {
                line.step = step.step;
                known = true;
            }
        }
        // One unknown or malformed line fails the whole journal instead of being skipped; only a
        // last line without a newline is dropped.
        if (!known || fields.size() != 4) {
            return Fail("更新记录有一行无法识别");
        }
        auto a = Unescape(fields[1]);
        auto b = Unescape(fields[2]);
        auto c = Unescape(fields[3]);
        if (!a || !b || !c) {
            return Fail("更新记录有一行无法识别");
        }
        line.a = std::move(*a);
        line.b = std::move(*b);
        line.c = std::move(*c);
        lines.push_back(std::move(line));
    }
    return lines;
}

SessionSummary SummariseJournal(const std::vector<JournalLine>& lines) {
    SessionSummary out;
    for (const JournalLine& line : lines) {
        // If Started or Ended appears more than once, the last one wins; ended stays empty when
        // there is no Ended line.
        switch (line.step) {
            case JournalStep::Started:
                out.started = SecondsOf(line.a);
                break;
            case JournalStep::Ended:
                out.ended = SecondsOf(line.a);
                break;
            case JournalStep::Added:
                ++out.added;
                break;
            case JournalStep::Replaced:
                ++out.replaced;
                break;
            case JournalStep::Moved:
                ++out.moved;
                // Only the destination b is listed; the source of a move is counted in moved but
                // not kept.
                out.movedTo.push_back(line.b);
                break;
            case JournalStep::Version:
                out.versions.push_back({line.a, line.b, line.c});
                break;
            case JournalStep::RollingBack:
                out.rollingBack = true;
                break;
            case JournalStep::RolledBack:
                out.rolledBack = true;
                break;
            case JournalStep::Folder:
            case JournalStep::Saved:
                break;
        }
    }
    return out;
}

std::optional<std::string> PathBelow(const std::string& root, std::string_view relative) {
    // A leading '/' is refused; each part is then checked and joined in turn, so "a/../b" fails at
    // its ".." part.
    if (relative.empty() || relative.front() == '/') {
        return std::nullopt;
    }
    std::string out = root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view part =
            relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // A part holding the platform separator is also refused, so each journal part stays
        // exactly one level.
        if (!IsPlainPart(part) || part.find(platform::kPathSeparator) != std::string_view::npos) {
            return std::nullopt;
        }
        out = platform::JoinPath(out, part);
        if (slash == std::string_view::npos) {
            return out;
        }
        start = slash + 1;
    }
}

std::optional<std::string> RelativeBelow(const std::string& root, const std::string& path) {
    std::string base = root;
    // Trailing separators of root are dropped but at least one character is kept, so a root made
    // of a single separator survives.
    while (base.size() > 1 && base.back() == platform::kPathSeparator) {
        base.pop_back();
    }
    // path must be longer than root plus a separator and must have a separator right after root:
    // for root "/g", "/game/x" fails and "/g/x" gives "x".
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != platform::kPathSeparator) {
        return std::nullopt;
    }
    std::string relative = path.substr(base.size() + 1);
    // Trailing separators are trimmed before the remaining ones become '/'.
    while (!relative.empty() && relative.back() == platform::kPathSeparator) {
        relative.pop_back();
    }
    for (char& c : relative) {
        if (c == platform::kPathSeparator) {
            c = '/';
        }
    }
    // Checked again with PathBelow, so the result has no "." or ".." parts and joins back below
    // root.
    if (!PathBelow(root, relative)) {
        return std::nullopt;
    }
    return relative;
}

}  // namespace kaldra
