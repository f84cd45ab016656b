/*
 * Checks the profile reader and writer against a table of cases. Each case gives the file content
 * before, one read, write or delete call, the expected answer and the file content afterwards. The
 * table-driven test runs every case in a fresh temporary folder. On builds that use the system's
 * own profile functions, matching kSystemDifferences entries replace a case's expected answer and
 * file by name. Further tests cover files a write must not touch, files over kMaxProfileFileSize,
 * and ProfileSnapshot, which loads a file once and must answer its lookups the same way the
 * per-call functions answer them on that file.
 */
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "support/HostTools.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// Picks the call a case makes: Text reads with GetPrivateProfileString, Int with
// GetPrivateProfileInt, Set with WritePrivateProfileString, and the two deletes remove one key or
// a whole section.
enum class Op { Text, Int, Set, DeleteKey, DeleteSection };

// One row of the table. Fields that an operation does not use are filled with any value and
// ignored, such as buffer 0 on Int and Set rows or intDefault 0 on Text rows.
struct ProfileCase {
    // kSystemDifferences finds a case by comparing this text exactly. Renaming a case therefore
    // means renaming its difference entry too, or the first loop of the test reports "no case
    // named".
    const char* what;
    std::optional<std::string_view> before;  // file content; nullopt: no file
    Op op;
    std::string_view section;
    std::string_view key;
    // The three uses of this field are listed here: for Text it is the default returned when
    // nothing is found, for Set it is the value written, and Int and the deletes never read it.
    std::string_view arg;  // text default or the value written
    // Read only by Op::Int. A missing key, a key without '=' or an empty value gives it back,
    // while a value without digits gives 0.
    int intDefault = 0;
    // Byte size offered to a Text read, and the answer holds at most buffer - 1 bytes. With 4,
    // "abcdef" comes back as "abc". With 3 and "a" followed by one GBK character, only "a" fits,
    // because half a character is never returned.
    std::size_t buffer = 512;
    std::string_view result;                // text read, integer read as decimal, "ok"/"fail"
    // The constant kUnchanged here means the file must end exactly as it began, so read rows need
    // not repeat their before content.
    std::optional<std::string_view> after;  // file content afterwards; nullopt: no file
};

// GBK: 插件 (plug-in), 中文 (Chinese), and two different characters whose trail
// bytes are 'A' and 'a'.
#define GBK_PLUGIN "\xB2\xE5\xBC\xFE"
#define GBK_CHINESE "\xD6\xD0\xCE\xC4"
// The two keys differ only in a trail byte that, taken alone, would fold to the same letter. The
// lookup must step over a GBK pair as a whole to keep them apart.
#define GBK_TRAIL_UPPER "\x81\x41"
#define GBK_TRAIL_LOWER "\x81\x61"

// Marker compared by value at the check below. It starts with a control byte that no file content
// in the table has, so it cannot be mistaken for a real expected file.
constexpr std::string_view kUnchanged = "\x01unchanged";

// Reads leave the file as it was unless `after` says otherwise.
const ProfileCase kCases[] = {
    // Reads: names, blanks, quotes.
    {"section and key ignore letter case", "[Update]\r\nAutoRun=1\r\n", Op::Text, "uPDATE",
     "autorun", "d", 0, 512, "1", kUnchanged},
    {"blanks around names, '=' and value are dropped",
     "  [ Update ]  \r\n\t AutoRun  =   yes please \t\r\n", Op::Text, "Update", "AutoRun", "d", 0,
     512, "yes please", kUnchanged},
    {"blanks around the names asked for are dropped", "[Update]\r\nAutoRun=1\r\n", Op::Text,
     " Update ", " AutoRun\t", "d", 0, 512, "1", kUnchanged},
    {"double quotes around the whole value go, blanks inside stay", "[s]\r\nk=\"  a b  \"\r\n",
     Op::Text, "s", "k", "d", 0, 512, "  a b  ", kUnchanged},
    {"single quotes around the whole value go", "[s]\r\nk='x'\r\n", Op::Text, "s", "k", "d", 0, 512,
     "x", kUnchanged},
    {"quotes that do not match stay", "[s]\r\nk=\"x'\r\n", Op::Text, "s", "k", "d", 0, 512, "\"x'",
     kUnchanged},
    {"quotes that do not enclose the whole value stay", "[s]\r\nk=\"a\" b\r\n", Op::Text, "s", "k",
     "d", 0, 512, "\"a\" b", kUnchanged},
    {"a lone quote stays", "[s]\r\nk=\"\r\n", Op::Text, "s", "k", "d", 0, 512, "\"", kUnchanged},
    {"'=' inside the value stays", "[s]\r\nk=a=b\r\n", Op::Text, "s", "k", "d", 0, 512, "a=b",
     kUnchanged},
    {"an empty value is a value", "[s]\r\nk=\r\n", Op::Text, "s", "k", "d", 0, 512, "", kUnchanged},
    // Duplicates: the first section of a name is the only one read.
    {"duplicate keys: the first wins", "[s]\r\nk=1\r\nK=2\r\n", Op::Text, "s", "k", "d", 0, 512,
     "1", kUnchanged},
    {"duplicate sections: the first wins", "[s]\r\nk=1\r\n[S]\r\nk=2\r\n", Op::Text, "s", "k", "d",
     0, 512, "1", kUnchanged},
    {"a key only in a later duplicate section is not found", "[s]\r\nk=1\r\n[s]\r\nj=2\r\n",
     Op::Text, "s", "j", "d", 0, 512, "d", kUnchanged},
    // Buffer of n bytes: at most n - 1 come back.
    {"a value is cut to buffer - 1 bytes", "[s]\r\nk=abcdef\r\n", Op::Text, "s", "k", "d", 0, 4,
     "abc", kUnchanged},
    {"a buffer of one byte gives nothing", "[s]\r\nk=abcdef\r\n", Op::Text, "s", "k", "d", 0, 1, "",
     kUnchanged},
    {"a buffer of zero bytes gives nothing", "[s]\r\nk=abcdef\r\n", Op::Text, "s", "k", "d", 0, 0,
     "", kUnchanged},
    {"a cut never splits a GBK character", "[s]\r\nk=a" GBK_CHINESE "\r\n", Op::Text, "s", "k", "d",
     0, 3, "a", kUnchanged},
    {"a cut keeps whole GBK characters", "[s]\r\nk=a" GBK_CHINESE "\r\n", Op::Text, "s", "k", "d",
     0, 4, "a\xD6\xD0", kUnchanged},
    // Defaults.
    {"a missing file gives the default", std::nullopt, Op::Text, "s", "k", "dflt", 0, 512, "dflt",
     std::nullopt},
    {"a default loses its trailing blanks", "[s]\r\n", Op::Text, "s", "k", "none   ", 0, 512,
     "none", kUnchanged},
    {"a default keeps its leading blanks", "[s]\r\n", Op::Text, "s", "k", "  x", 0, 512, "  x",
     kUnchanged},
    {"a default is cut like a value", "[s]\r\n", Op::Text, "s", "k", "abcdef", 0, 3, "ab",
     kUnchanged},
    {"a missing section gives the default", "[t]\r\nk=1\r\n", Op::Text, "s", "k", "d", 0, 512, "d",
     kUnchanged},
    // Line kinds.
    {"a line without '=' is a key without value", "[s]\r\nflag\r\nk=v\r\n", Op::Text, "s", "flag",
     "d", 0, 512, "d", kUnchanged},
    {"a line without '=' does not hide the next key", "[s]\r\nflag\r\nk=v\r\n", Op::Text, "s", "k",
     "d", 0, 512, "v", kUnchanged},
    {"a comment line is no key", "[s]\r\n;k=old\r\n  ; k=older\r\nk=real\r\n", Op::Text, "s", "k",
     "d", 0, 512, "real", kUnchanged},
    {"keys above the first section belong to none", "k=v\r\n[s]\r\n", Op::Text, "s", "k", "d", 0,
     512, "d", kUnchanged},
    {"a '[' line without ']' is no section", "[s\r\nk=v\r\n", Op::Text, "s", "k", "d", 0, 512, "d",
     kUnchanged},
    {"LF-only line ends read the same", "[s]\nk=v\n", Op::Text, "s", "k", "d", 0, 512, "v",
     kUnchanged},
    {"a last line without line end reads", "[s]\r\nk=v", Op::Text, "s", "k", "d", 0, 512, "v",
     kUnchanged},
    {"a UTF-8 byte order mark does not hide the first section", "\xEF\xBB\xBF[s]\r\nk=v\r\n",
     Op::Text, "s", "k", "d", 0, 512, "v", kUnchanged},
    {"GBK names and values pass unchanged",
     "[" GBK_PLUGIN "]\r\n" GBK_CHINESE "=" GBK_PLUGIN "\r\n", Op::Text, GBK_PLUGIN, GBK_CHINESE,
     "d", 0, 512, GBK_PLUGIN, kUnchanged},
    {"GBK trail bytes are not case-folded",
     "[s]\r\n" GBK_TRAIL_UPPER "=upper\r\n" GBK_TRAIL_LOWER "=lower\r\n", Op::Text, "s",
     GBK_TRAIL_LOWER, "d", 0, 512, "lower", kUnchanged},

    // Integer reads: leading decimal digits with an optional sign.
    {"integer: hex is not read, only its leading 0", "[s]\r\nk=0x10\r\n", Op::Int, "s", "k", "", 7,
     0, "0", kUnchanged},
    {"integer: leading blanks are skipped", "[s]\r\nk=  42\r\n", Op::Int, "s", "k", "", 7, 0, "42",
     kUnchanged},
    {"integer: an empty value gives the default", "[s]\r\nk=\r\n", Op::Int, "s", "k", "", 7, 0, "7",
     kUnchanged},
    {"integer: empty quotes give the default", "[s]\r\nk=\"\"\r\n", Op::Int, "s", "k", "", 7, 0,
     "7", kUnchanged},
    {"integer: no digits gives 0", "[s]\r\nk=abc\r\n", Op::Int, "s", "k", "", 7, 0, "0",
     kUnchanged},
    {"integer: a minus sign is read", "[s]\r\nk=-5\r\n", Op::Int, "s", "k", "", 7, 0, "-5",
     kUnchanged},
    {"integer: a plus sign is read", "[s]\r\nk=+3\r\n", Op::Int, "s", "k", "", 7, 0, "3",
     kUnchanged},
    {"integer: digits stop at the first other character", "[s]\r\nk=12abc\r\n", Op::Int, "s", "k",
     "", 7, 0, "12", kUnchanged},
    {"integer: quotes are dropped first", "[s]\r\nk=\"5\"\r\n", Op::Int, "s", "k", "", 7, 0, "5",
     kUnchanged},
    {"integer: wraps at 32 bits", "[s]\r\nk=4294967297\r\n", Op::Int, "s", "k", "", 7, 0, "1",
     kUnchanged},
    {"integer: a missing key gives the default", "[s]\r\nj=1\r\n", Op::Int, "s", "k", "", -1, 0,
     "-1", kUnchanged},
    {"integer: a key without '=' gives the default", "[s]\r\nk\r\n", Op::Int, "s", "k", "", -1, 0,
     "-1", kUnchanged},
    {"integer: a missing file gives the default", std::nullopt, Op::Int, "s", "k", "", -1, 0, "-1",
     std::nullopt},

    // Writes.
    {"a write creates a missing file with CR LF", std::nullopt, Op::Set, "Upload", "IsRun", "1", 0,
     0, "ok", "[Upload]\r\nIsRun=1\r\n"},
    {"a write replaces the value in place and keeps every other byte",
     "; kept\r\n[Update]\r\n  AutoRun = 0 \r\nServer=1\r\n\r\n[x]\r\n", Op::Set, "Update",
     "AutoRun", "1", 0, 0, "ok", "; kept\r\n[Update]\r\nAutoRun=1\r\nServer=1\r\n\r\n[x]\r\n"},
    {"a write matches names without case and keeps the file's spelling",
     "[update]\r\nautorun=0\r\n", Op::Set, "Update", "AutoRun", "1", 0, 0, "ok",
     "[update]\r\nautorun=1\r\n"},
    {"a new key goes to the end of its section, before the blank line",
     "[a]\r\nx=1\r\n;c\r\n\r\n[b]\r\ny=2\r\n", Op::Set, "A", "z", "3", 0, 0, "ok",
     "[a]\r\nx=1\r\n;c\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
    {"a new section goes to the end of the file", "[a]\r\nx=1\r\n", Op::Set, "b", "y", "2", 0, 0,
     "ok", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"a new key after a last line without line end", "[a]\r\nx=1", Op::Set, "a", "y", "2", 0, 0,
     "ok", "[a]\r\nx=1\r\ny=2\r\n"},
    {"a new section after a last line without line end", "[a]\r\nx=1", Op::Set, "b", "y", "2", 0, 0,
     "ok", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"a rewritten last line without line end gets CR LF", "[a]\r\nx=1", Op::Set, "a", "x", "2", 0,
     0, "ok", "[a]\r\nx=2\r\n"},
    {"a rewritten only line without line end gets CR LF", "[a]", Op::Set, "a", "y", "2", 0, 0, "ok",
     "[a]\r\ny=2\r\n"},
    {"a rewritten last line of an LF file gets LF", "[a]\nx=1", Op::Set, "a", "x", "2", 0, 0, "ok",
     "[a]\nx=2\n"},
    {"a file with LF line ends keeps them", "[a]\nx=1\n", Op::Set, "a", "y", "2", 0, 0, "ok",
     "[a]\nx=1\ny=2\n"},
    {"a write changes the first of duplicate keys", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n", Op::Set,
     "s", "k", "9", 0, 0, "ok", "[s]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\n"},
    {"a new key goes to the first of duplicate sections", "[s]\r\na=1\r\n[t]\r\n[s]\r\nb=2\r\n",
     Op::Set, "s", "c", "3", 0, 0, "ok", "[s]\r\na=1\r\nc=3\r\n[t]\r\n[s]\r\nb=2\r\n"},
    {"a key without '=' gets its value", "[s]\r\nflag\r\n", Op::Set, "s", "flag", "1", 0, 0, "ok",
     "[s]\r\nflag=1\r\n"},
    {"GBK bytes are written unchanged", "[" GBK_PLUGIN "]\r\n" GBK_CHINESE "=0\r\n", Op::Set,
     GBK_PLUGIN, GBK_CHINESE, "1", 0, 0, "ok", "[" GBK_PLUGIN "]\r\n" GBK_CHINESE "=1\r\n"},
    {"a value with a line break is refused", "[s]\r\nk=1\r\n", Op::Set, "s", "k", "2\r\n[t]", 0, 0,
     "fail", kUnchanged},
    {"a key with '=' is refused", "[s]\r\nk=1\r\n", Op::Set, "s", "a=b", "2", 0, 0, "fail",
     kUnchanged},
    {"an empty key is refused", std::nullopt, Op::Set, "s", " ", "2", 0, 0, "fail", std::nullopt},
    {"a key that would read as a comment is refused", "[s]\r\n", Op::Set, "s", ";k", "2", 0, 0,
     "fail", kUnchanged},

    // Deletes.
    {"delete key removes its line only", "[s]\r\na=1\r\nK=2\r\nb=3\r\n", Op::DeleteKey, "S", "k",
     "", 0, 0, "ok", "[s]\r\na=1\r\nb=3\r\n"},
    {"delete key removes every copy in the first section", "[s]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n",
     Op::DeleteKey, "s", "k", "", 0, 0, "ok", "[s]\r\n[s]\r\nk=3\r\n"},
    {"delete of a missing key changes nothing", "[s]\r\na=1\r\n", Op::DeleteKey, "s", "k", "", 0, 0,
     "ok", kUnchanged},
    {"delete in a missing file creates none", std::nullopt, Op::DeleteKey, "s", "k", "", 0, 0, "ok",
     std::nullopt},
    {"delete section removes every copy with its lines",
     "[a]\r\nx=1\r\n; c\r\n[b]\r\ny=2\r\n[A]\r\nz=3", Op::DeleteSection, "a", "", "", 0, 0, "ok",
     "[b]\r\ny=2\r\n"},
    {"delete of a missing section changes nothing", "[a]\r\nx=1\r\n", Op::DeleteSection, "b", "",
     "", 0, 0, "ok", kUnchanged},
};

// Where the system's own profile functions (the Windows build) answer
// otherwise than the table above, and are left to: the settings still read
// the same afterwards.
struct SystemDifference {
    // Must equal some ProfileCase::what exactly; the test's first loop fails for a name that
    // matches no case.
    const char* what;  // the case above
    // Evaluated once when the table is built. The GBK entry therefore applies only on a host whose
    // ANSI code page is not GBK, and the other entries apply on every host.
    bool applies;
    std::string_view result;
    // Together with result, this replaces the case's expectations when the entry applies;
    // kUnchanged keeps the same meaning as in the table.
    std::optional<std::string_view> after;
};

// Read only when test::kSystemProfileFunctions is true; other builds keep the table's answers
// unchanged.
const SystemDifference kSystemDifferences[] = {
    // The system writes the file anew from what it parsed: blank lines go.
    {"a write replaces the value in place and keeps every other byte", true, "ok",
     "; kept\r\n[Update]\r\nAutoRun=1\r\nServer=1\r\n[x]\r\n"},
    {"a new key goes to the end of its section, before the blank line", true, "ok",
     "[a]\r\nx=1\r\n;c\r\nz=3\r\n[b]\r\ny=2\r\n"},
    // ... and with CR LF line ends, whatever the file had.
    {"a rewritten last line of an LF file gets LF", true, "ok", "[a]\r\nx=2\r\n"},
    {"a file with LF line ends keeps them", true, "ok", "[a]\r\nx=1\r\ny=2\r\n"},
    // Outside the GBK code page the two bytes of a GBK character are two
    // characters, and the trail byte folds like the letter it looks like.
    {"GBK trail bytes are not case-folded", !test::AnsiCodePageIsGbk(), "upper", kUnchanged},
};

// Runs every case in kCases through the profile call its op names, then checks the answer, the
// file, the read-back of a write and the folder contents.
TEST(PrivateProfile, BehavesLikeTheWindowsFunctions) {
    // Catches mistyped entries first: an entry whose name matched no case would otherwise never
    // apply and never fail.
    for (const SystemDifference& d : kSystemDifferences) {
        EXPECT_TRUE(
            std::any_of(std::begin(kCases), std::end(kCases),
                        [&](const ProfileCase& c) { return d.what == std::string_view(c.what); }))
            << "no case named: " << d.what;
    }
    // c is a copy, so overriding result and after for this build leaves the constant table as it
    // is for later cases.
    for (ProfileCase c : kCases) {
        SCOPED_TRACE(c.what);
        for (const SystemDifference& d : kSystemDifferences) {
            // Overrides only on builds using the system functions, and only for entries that apply
            // on this host. If a case were named twice, the last matching entry would win.
            if (test::kSystemProfileFunctions && d.applies && std::string_view(d.what) == c.what) {
                c.result = d.result;
                c.after = d.after;
            }
        }
        // A new folder for each case, so no file and no leftover from one case can reach the next.
        test::TempDir dir;
        const std::string file = dir / "GameSet.ini";
        // With before as nullopt the call meets no file at all. The missing-file rows then check
        // that a read or a delete creates none.
        if (c.before) {
            // Writes before byte for byte, CR LF included, because the write rows compare the
            // resulting file exactly.
            ASSERT_TRUE(WriteFileAtomically(file, *c.before));
        }
        std::string result;
        switch (c.op) {
            case Op::Text:
                // arg is the default here, and the answer is cut to buffer - 1 bytes.
                result = GetPrivateProfileString(c.section, c.key, c.arg, c.buffer, file);
                break;
            case Op::Int:
                // Turned into decimal text so Int rows share the string comparison; a default of
                // -1 compares as "-1".
                result = std::to_string(GetPrivateProfileInt(c.section, c.key, c.intDefault, file));
                break;
            case Op::Set:
                // Refused writes such as a value with a line break or a key containing '=' must
                // answer "fail" and leave the file as before.
                result = WritePrivateProfileString(c.section, c.key, c.arg, file) ? "ok" : "fail";
                break;
            case Op::DeleteKey:
                result = DeletePrivateProfileKey(c.section, c.key, file) ? "ok" : "fail";
                break;
            case Op::DeleteSection:
                result = DeletePrivateProfileSection(c.section, file) ? "ok" : "fail";
                break;
        }
        EXPECT_EQ(result, c.result);

        // kUnchanged resolves to before; any other after is taken as given. For example, "delete
        // in a missing file creates none" has nullopt after and so expects no file.
        const std::optional<std::string_view> expected = c.after == kUnchanged ? c.before : c.after;
        const std::optional<std::string> actual = ReadWholeFile(file);
        // Presence is compared first. A file where none was expected, or none where one was, fails
        // here even though the content comparison below is then skipped.
        EXPECT_EQ(actual.has_value(), expected.has_value());
        if (actual && expected) {
            EXPECT_EQ(*actual, *expected);
        }
        // What was written reads back as written.
        if (c.op == Op::Set && result == "ok") {
            // Round trip of a successful write: the reader must return exactly arg, with "missing"
            // as the default. A key placed where the reader cannot find it would show up here.
            EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "missing", 512, file), c.arg);
        }
        // Only the file itself is left: no temp file beside it.
        const auto entries = ListDirectory(dir.Path());
        ASSERT_TRUE(entries);
        // One entry when a file is expected and none otherwise. A leftover temporary file from the
        // write, or a file created by a read or delete of a missing file, raises the count.
        EXPECT_EQ(entries->size(), expected ? 1u : 0u);
    }
}

// Writes and deletes must fail and change nothing when the target is read-only, is a folder, or
// sits in a folder that does not exist.
TEST(PrivateProfile, RefusesToWriteOverWhatItCannotReadOrMayNotChange) {
    test::TempDir dir;
    // A read-only settings file stays as it is, even for root.
    const std::string readOnly = dir.WriteFile("ro.ini", "[s]\r\nk=1\r\n");
    // Asserted, so that failing to make the file read-only stops the test instead of letting the
    // write appear refused.
    ASSERT_TRUE(SetReadOnly(readOnly, true));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", readOnly));
    // The section exists, so only the read-only state can make this delete fail.
    EXPECT_FALSE(DeletePrivateProfileSection("s", readOnly));
    // value_or("") makes a vanished file compare as empty and fail.
    EXPECT_EQ(ReadWholeFile(readOnly).value_or(""), "[s]\r\nk=1\r\n");
    // A folder where the file should be is not replaced.
    ASSERT_TRUE(CreateFolder(dir / "folder.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", dir / "folder.ini"));
    // The failed write must not have replaced the folder with a file.
    EXPECT_TRUE(IsFolder(dir / "folder.ini"));
    // A missing folder is no place for a new file.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", dir / "no/such/x.ini"));
}

// A runaway settings file is neither parsed nor rewritten: reads answer their
// defaults at once, writes fail and leave it whole, and the problem is named.
TEST(PrivateProfile, AFileBeyondTheSizeLimitIsNotASettingsFile) {
    test::TempDir dir;
    std::string big = "[Update]\r\nAutoRun=1\r\n";
    // Pads with ';' so the bytes after the second line form one long comment line, ending one byte
    // over kMaxProfileFileSize. Parsed, the file would still give AutoRun=1, which is what makes
    // the -1 default below meaningful.
    big.resize(kMaxProfileFileSize + 1, ';');
    const std::string file = dir.WriteFile("GameSet.ini", big);
    // The size alone decides the state here, since the content is valid.
    EXPECT_EQ(CheckProfileFile(file), ProfileFileState::TooLarge);
    EXPECT_EQ(GetPrivateProfileInt("Update", "AutoRun", -1, file), -1);
    EXPECT_EQ(GetPrivateProfileString("Update", "AutoRun", "d", 512, file), "d");
    // The write and the delete below are both refused, and the comparison after them shows the
    // oversized file is kept byte for byte.
    EXPECT_FALSE(WritePrivateProfileString("Update", "AutoRun", "0", file));
    EXPECT_FALSE(DeletePrivateProfileSection("Update", file));
    EXPECT_EQ(ReadWholeFile(file).value_or(""), big);
    // A snapshot of an oversized file carries the same TooLarge state and answers its lookups with
    // their defaults, such as 7 below.
    const ProfileSnapshot snapshot = ProfileSnapshot::Load(file);
    EXPECT_EQ(snapshot.State(), ProfileFileState::TooLarge);
    EXPECT_EQ(snapshot.GetInt("Update", "AutoRun", 7), 7);
    // The description must contain the file's path and the words "larger than"; value_or("") makes
    // a missing description fail both finds.
    const std::string problem = DescribeProfileProblem(file).value_or("");
    EXPECT_NE(problem.find(file), std::string::npos) << problem;
    EXPECT_NE(problem.find("larger than"), std::string::npos) << problem;

    // At the limit it is still one.
    big.resize(kMaxProfileFileSize);
    dir.WriteFile("GameSet.ini", big);
    EXPECT_EQ(CheckProfileFile(file), ProfileFileState::Ok);
    // The same content now parses, so AutoRun reads as 1 instead of the default.
    EXPECT_EQ(GetPrivateProfileInt("Update", "AutoRun", -1, file), 1);
    // No problem is described for a file within the limit, nor for a missing file.
    EXPECT_EQ(DescribeProfileProblem(file), std::nullopt);
    EXPECT_EQ(DescribeProfileProblem(dir / "missing.ini"), std::nullopt);
}

// One read answers many lookups the way the single calls do.
TEST(PrivateProfile, ASnapshotAnswersAsTheCallsDo) {
    test::TempDir dir;
    // A value with blanks around it, an empty value and a quoted value, so trimming, the
    // empty-value default and quote removal are all exercised.
    const std::string file = dir.WriteFile(
        "GameSet.ini", "[Update]\r\nAutoRun= 1 \r\nServer=\r\n[Path]\r\nPathText=\"/g/x\"\r\n");
    const ProfileSnapshot snapshot = ProfileSnapshot::Load(file);
    EXPECT_EQ(snapshot.State(), ProfileFileState::Ok);
    // Mixed letter case and a missing key. Each answer is compared with the per-call function on
    // the same file, not with a fixed value.
    for (const auto& [section, key] : {std::pair{"update", "autorun"},
                                       {"Update", "Server"},
                                       {"Path", "PathText"},
                                       {"Path", "Missing"}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(snapshot.GetInt(section, key, -5), GetPrivateProfileInt(section, key, -5, file));
        // A buffer of 4 bytes and a default with a trailing blank. For example, "/g/x" loses its
        // quotes and is cut to "/g/", while "def " loses its blank and fits as "def".
        EXPECT_EQ(snapshot.GetString(section, key, "def ", 4),
                  GetPrivateProfileString(section, key, "def ", 4, file));
    }
    // A missing file gives the state Missing rather than a failure, and lookups on it return their
    // defaults.
    EXPECT_EQ(ProfileSnapshot::Load(dir / "none.ini").State(), ProfileFileState::Missing);
    EXPECT_EQ(ProfileSnapshot::Load(dir / "none.ini").GetInt("a", "b", 3), 3);
}

}  // namespace
}  // namespace kaldra::platform
