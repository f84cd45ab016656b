/*
 * Checks the parsers of the plugin site's text formats: catalogue lines into PluginInfo records,
 * version lines and whole version lists with their forced entries, and map checksum lines. The
 * cases pin down edge behaviour such as missing fields, numbers with junk, overflow, list ends and
 * padding.
 */
#include "update/ListFormats.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

using namespace std::string_literals;

struct CatalogueCase {
    const char* line;
    PluginInfo want;
};

// Fields split at '=' into folder, name, size, description and default, while want is written as
// name, size, folder, description, default. The default keeps only leading digits, so "12abc"
// gives 12 while "x", "", "-1" and " 1" give 0. With fewer fields the part after the last '=' is
// the default and earlier parts fill folder, name, size in order: "Q=N=1" is folder Q, name N,
// default 1.
TEST(ListFormats, CatalogueLinesFillFieldsInOrder) {
    const CatalogueCase cases[] = {
        {"Base", {"", "", "Base", "", 1}},
        {"Quest=任务=1.2M=quest helper=1", {"任务", "1.2M", "Quest", "quest helper", 1}},
        {"Quest=Name=Size=Desc=0", {"Name", "Size", "Quest", "Desc", 0}},
        // Everything after the fourth '=' is the default field.
        {"Q=N=S=D=1=extra", {"N", "S", "Q", "D", 1}},
        {"Q=N=S=D=12abc", {"N", "S", "Q", "D", 12}},
        {"Q=N=S=D=x", {"N", "S", "Q", "D", 0}},
        {"Q=N=S=D=", {"N", "S", "Q", "D", 0}},
        // Fewer fields: text fields up to the last '=', the default after it.
        {"Q=N=1", {"N", "", "Q", "", 1}},
        {"Q=1", {"", "", "Q", "", 1}},
        {"Q=N=S=0", {"N", "S", "Q", "", 0}},
        // No field is trimmed.
        {" Q = N = S = D = 1", {" N ", " S ", " Q ", " D ", 0}},
        {"Q=N=S=D=-1", {"N", "S", "Q", "D", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const PluginInfo got = ParseCatalogueLine(c.line);
        EXPECT_EQ(got.folder, c.want.folder);
        EXPECT_EQ(got.name, c.want.name);
        EXPECT_EQ(got.size, c.want.size);
        EXPECT_EQ(got.description, c.want.description);
        EXPECT_EQ(got.defaultSelected, c.want.defaultSelected);
    }
}

// A line that is only a folder is selected by default, even right after a record whose default is
// 0.
TEST(ListFormats, FolderOnlyLineIsSelectedWhateverCameBefore) {
    const auto records = ParseCatalogue("A=a=1k=x=0\nBase\nC=c=2k=y=1\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].folder, "Base");
    EXPECT_EQ(records[1].defaultSelected, 1);
    EXPECT_EQ(ParseCatalogue("Base\n").at(0).defaultSelected, 1);
}

struct VersionCase {
    const char* line;
    bool valid;
    std::int32_t id;
    const char* folder;
    std::int32_t version;
    bool forced;
};

// A line needs two '=' to be valid. Numbers read their leading digits, so "x" gives id 0 and
// "0042" gives 42, and values past the int32 range stop at 2147483647; any '+' after the second
// '=' marks the entry forced, even "+5", whose version is then 0.
TEST(ListFormats, VersionLines) {
    const VersionCase cases[] = {
        {"12=MyPlugin=103+", true, 12, "MyPlugin", 103, true},
        {"12=MyPlugin=103", true, 12, "MyPlugin", 103, false},
        {"7=Map=5 +", true, 7, "Map", 5, true},
        {"7=Map=5=x+", true, 7, "Map", 5, true},
        {"7=Map=+5", true, 7, "Map", 0, true},
        {"x=Map=5", true, 0, "Map", 5, false},
        {"3=A B=0042", true, 3, "A B", 42, false},
        {"3==9", true, 3, "", 9, false},
        {"99999999999=Big=99999999999", true, 2147483647, "Big", 2147483647, false},
        {"12=MyPlugin", false, 0, "", 0, false},
        {"garbage", false, 0, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedVersionLine got = ParseVersionLine(c.line);
        EXPECT_EQ(got.valid, c.valid);
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(got.entry.id, c.id);
        EXPECT_EQ(got.entry.folder, c.folder);
        EXPECT_EQ(got.entry.version, c.version);
        EXPECT_EQ(got.forced, c.forced);
    }
}

struct ListCase {
    const char* name;
    std::string text;
    std::vector<std::string> folders;
    std::vector<std::string> forced;
};

// A list stops at the first empty line, LF or CRLF, and at zero bytes, so cipher padding after the
// last line adds nothing; malformed lines are skipped, duplicates stay, and forced holds only the
// entries marked '+'.
TEST(ListFormats, VersionListsEndAtEmptyLineOrZeroPadding) {
    const ListCase cases[] = {
        {"lf", "1=A=1\n2=B=2+\n3=C=3\n", {"A", "B", "C"}, {"B"}},
        {"crlf", "1=A=1\r\n2=B=2+\r\n3=C=3\r\n", {"A", "B", "C"}, {"B"}},
        {"no final newline", "1=A=1\n2=B=2", {"A", "B"}, {}},
        {"empty line ends the list", "1=A=1\n\n2=B=2+\n", {"A"}, {}},
        {"empty crlf line ends the list", "1=A=1\r\n\r\n2=B=2\r\n", {"A"}, {}},
        {"cipher padding", "1=A=1\r\n2=B=2+\r\n"s + std::string(980, '\0'), {"A", "B"}, {"B"}},
        {"padding right after the last line",
         "1=A=1\n2=B=2"s + std::string(5, '\0'),
         {"A", "B"},
         {}},
        {"malformed line skipped", "1=A=1\nnoise\n2=B=2\n", {"A", "B"}, {}},
        {"duplicates stay", "1=A=1\n1=A=1\n", {"A", "A"}, {}},
        {"empty", "", {}, {}},
        {"starts empty", "\n1=A=1\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedVersionList got = ParseVersionList(c.text);
        std::vector<std::string> folders;
        std::vector<std::string> forced;
        for (const auto& e : got.entries) {
            folders.push_back(e.folder);
        }
        for (const auto& e : got.forced) {
            forced.push_back(e.folder);
        }
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(forced, c.forced);
    }
}

// Unlike version lists, every line, empty ones too, gives a record: the name runs to the first
// '=', the rest is the checksum, and a line without '=' is all name.
TEST(ListFormats, MapChecksumsReadToTheEnd) {
    const auto got = ParseMapChecksums("a.map=abc\r\n\r\nb.map=d=e\nnoeq\nc.map=");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].name, "a.map");
    EXPECT_EQ(got[0].checksum, "abc");
    EXPECT_EQ(got[1].name, "");
    EXPECT_EQ(got[2].name, "b.map");
    EXPECT_EQ(got[2].checksum, "d=e");
    EXPECT_EQ(got[3].name, "noeq");
    EXPECT_EQ(got[3].checksum, "");
    EXPECT_EQ(got[4].name, "c.map");
    EXPECT_EQ(got[4].checksum, "");
}

}  // namespace
}  // namespace kaldra
