/*
 * Tests the zip reader and writer on real files in temporary folders. Archives come from two
 * sources: the host's python3 writes them from a JSON entry list, or the code under test writes
 * them. Their bytes are then patched at fixed header offsets to forge faults. Each test checks the
 * returned status codes, the UnpackResult counters and the tree left on disk. Where entries fail,
 * that tree must keep the old files and hold nothing outside the target. Interop tests compare
 * against zip, unzip, bsdtar and python's zipfile.
 */
#include "support/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/HostTools.h"
#include "support/TempDir.h"
#include "support/ZipFormat.h"
#include "support/ZipTestKit.h"

namespace kaldra {
namespace {

using test::ReadTree;
using test::RunProgram;
using test::RunPython;
using test::TempDir;
using test::Tree;
using test::WriteTree;
using zipformat::Get16;
using zipformat::Get32;

// Writes archives from a JSON list: name, data, method, system, attr, time,
// extra (hex), flags.
constexpr const char* kCraftScript = R"(
import json, sys, zipfile
path, entries = sys.argv[1], json.loads(sys.argv[2])
with zipfile.ZipFile(path, 'w') as z:
    for e in entries:
        zi = zipfile.ZipInfo(e['name'], tuple(e.get('time', [2020, 5, 17, 10, 20, 30])))
        zi.compress_type = e.get('method', 8)
        zi.create_system = e.get('system', 3)
        zi.external_attr = e.get('attr', 0o100644 << 16)
        if 'extra' in e:
            zi.extra = bytes.fromhex(e['extra'])
        z.writestr(zi, e.get('data', '').encode('latin-1'))
)";

// Quotes a string for the JSON passed to kCraftScript by escaping only quotes and backslashes.
// Names such as ..\win.txt therefore arrive with their backslash; for example the text a"b comes
// out as "a\"b". Every other byte is copied unchanged.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// One entry for Craft. The defaults give a deflated file (method 8) from a Unix system (3), whose
// mode (regular file, 0644) sits in the high 16 bits of attr. An empty extraHex leaves the entry
// without an extra field.
struct CraftEntry {
    CraftEntry(std::string n, std::string d, int m = 8, int s = 3, std::uint32_t a = 0100644u << 16)
        : name(std::move(n)), data(std::move(d)), method(m), system(s), attr(a) {}
    std::string name;
    std::string data;
    int method = 8;
    int system = 3;
    std::uint32_t attr = 0100644u << 16;
    std::string extraHex;
};

// Serialises the entries into the JSON list kCraftScript reads and runs the script to write path.
// No time is ever sent, so every entry gets the script's default stamp, which ZipReaderTimes
// relies on. This uses EXPECT because googletest's ASSERT macros only work in void functions. On
// failure the JSON is printed and the path is still returned.
std::string Craft(const std::string& path, const std::vector<CraftEntry>& entries) {
    std::string json = "[";
    for (const auto& e : entries) {
        // Every entry except the first gets a leading comma; the first is recognised by the string
        // still being just "[".
        if (json.size() > 1) {
            json += ",";
        }
        json += "{\"name\":" + Json(e.name) + ",\"data\":" + Json(e.data) +
                ",\"method\":" + std::to_string(e.method) +
                ",\"system\":" + std::to_string(e.system) + ",\"attr\":" + std::to_string(e.attr);
        if (!e.extraHex.empty()) {
            json += ",\"extra\":" + Json(e.extraHex);
        }
        json += "}";
    }
    json += "]";
    EXPECT_TRUE(RunPython(kCraftScript, {path, json})) << json;
    return path;
}

// A missing file reads as an empty string, which then fails the signature searches.
std::string Bytes(const std::string& path) {
    return platform::ReadWholeFile(path).value_or("");
}

// An ASSERT inside a helper returns only from the helper, so the calling test carries on after a
// failed write.
void Store(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
}

// Offset of the nth record with this signature (crafted archives hold text
// data, so signatures do not occur by chance).
std::size_t FindRecord(const std::string& bytes, std::uint32_t signature, int nth) {
    // The signature is built in little-endian order, as it appears in the file. Each search
    // resumes one byte past the previous match, so nth 1 returns the second occurrence; the result
    // is npos when fewer exist.
    std::string sig;
    zipformat::Put32(sig, signature);
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        pos = bytes.find(sig, pos);
        if (pos == std::string::npos || i == nth) {
            return pos;
        }
        ++pos;
    }
}

// Little-endian store, matching zip field order: Set16(b, at, 0x1234) writes 0x34 and then 0x12.
// The caller must keep at + 1 inside bytes.
void Set16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Writes the low half first, so Set32 of 0x12345678 produces the bytes 78 56 34 12.
void Set32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Set16(bytes, at, value & 0xffff);
    Set16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Gives Get16 and Get32 the unsigned bytes they read. There is no bounds check, so at plus the
// field width must lie inside s.
const unsigned char* U(const std::string& s, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// Deterministic filler from a linear congruential step on seed. The same size and seed always give
// the same bytes, so a failing run repeats exactly.
std::string Pseudorandom(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1103515245u + 12345u;
        // Half compressible, half noise.
        c = static_cast<char>((seed >> 16) % ((seed & 0x100) != 0 ? 256 : 8));
    }
    return out;
}

// ---------------------------------------------------------------- texts

TEST(ZipStatusText, EveryCodeHasItsTextAndOthersAreUnknown) {
    // Each listed code is paired with its exact text. NotAnArchive and the two unlisted values all
    // share the fallback text.
    const struct {
        ZipStatus code;
        const char* text;
    } cases[] = {
        {ZipStatus::Ok, "Success"},
        {ZipStatus::DuplicateFailed, "Culdn't duplicate handle"},
        {ZipStatus::CannotOpenFile, "Couldn't create/open file"},
        {ZipStatus::OutOfMemory, "Failed to allocate memory"},
        {ZipStatus::WriteError, "Error writing to file"},
        {ZipStatus::EntryNotFound, "File not found in the zipfile"},
        {ZipStatus::MoreData, "Still more data to unzip"},
        {ZipStatus::CorruptArchive, "Zipfile is corrupt or not a zipfile"},
        {ZipStatus::ReadError, "Error reading file"},
        {ZipStatus::BadArguments, "Caller: faulty arguments"},
        {ZipStatus::NotMemoryArchive, "Caller: can only get memory of a memory zipfile"},
        {ZipStatus::MemoryTooSmall, "Caller: not enough space allocated for memory zipfile"},
        {ZipStatus::PreviousError, "Caller: there was a previous error"},
        {ZipStatus::AlreadyEnded, "Caller: additions to the zip have already been ended"},
        {ZipStatus::SizeMismatch, "Zip-bug: the anticipated size turned out wrong"},
        {ZipStatus::AlreadyPartial, "Caller: the file had already been partially unzipped"},
        {ZipStatus::WrongHandleKind, "Caller: mixing creation and opening of zip"},
        {ZipStatus::NotInitialised, "Zip-bug: internal initialisation not completed"},
        {ZipStatus::CannotSeek, "Zip-bug: trying to seek the unseekable"},
        {ZipStatus::CannotChangeMind, "Zip-bug: tried to change mind, but not allowed"},
        {ZipStatus::FlateError, "Zip-bug: an internal error during flation"},
        {ZipStatus::NotAnArchive, "unknown zip result code"},
        {static_cast<ZipStatus>(0x900), "unknown zip result code"},
        {static_cast<ZipStatus>(0x3000000), "unknown zip result code"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeZipStatus(c.code), c.text) << static_cast<int>(c.code);
        // Among these cases only NotAnArchive may be negative.
        EXPECT_EQ(static_cast<int>(c.code) >= 0 || c.code == ZipStatus::NotAnArchive, true);
    }
    // Pins three numeric values, so any renumbering of the enum fails here.
    EXPECT_EQ(static_cast<int>(ZipStatus::CorruptArchive), 0x700);
    EXPECT_EQ(static_cast<int>(ZipStatus::WrongHandleKind), 0x80000);
    EXPECT_EQ(static_cast<int>(ZipStatus::FlateError), 0x5000000);
}

TEST(ZipStatusText, BufferIsCutWithTerminatorAndLengthIsFull) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The return value is the full text length without the terminator: "Error reading file" is 18
    // bytes. With size 6, five characters and a terminator are written, and buffer[6] keeps its
    // 'x'.
    EXPECT_EQ(DescribeZipStatus(ZipStatus::ReadError, buffer, 6), 18u);
    EXPECT_STREQ(buffer, "Error");
    EXPECT_EQ(buffer[6], 'x');
    // A null buffer or a zero size writes nothing but still reports the length; buffer[0] keeps
    // the 'E' from the earlier call.
    EXPECT_EQ(DescribeZipStatus(ZipStatus::ReadError, nullptr, 100), 18u);
    EXPECT_EQ(DescribeZipStatus(ZipStatus::ReadError, buffer, 0), 18u);
    EXPECT_EQ(buffer[0], 'E');
    // "Success" has 7 characters, which fit the 8-byte buffer with the terminator.
    EXPECT_EQ(DescribeZipStatus(ZipStatus::Ok, buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "Success");
}

TEST(ZipStatusText, MostRecentIsTheResultOfTheHandlesSide) {
    TempDir dir;
    ZipHandle missing = OpenArchive(dir / "missing.zip", dir.Path());
    char buffer[64];
    // MostRecent reads the given handle's own last result: the reader side after a failed open,
    // the writer side after a failed AddFile.
    DescribeZipStatus(ZipStatus::MostRecent, buffer, sizeof buffer, &missing);
    EXPECT_STREQ(buffer, "Couldn't create/open file");

    // 300 bytes with no end record make the open fail with a negative code that DescribeZipStatus
    // has no text for.
    dir.WriteFile("not.zip", std::string(300, 'n'));
    ZipHandle notZip = OpenArchive(dir / "not.zip", dir.Path());
    EXPECT_TRUE(notZip.IsEmpty());
    EXPECT_LT(static_cast<int>(notZip.lastReaderResult), 0);
    DescribeZipStatus(ZipStatus::MostRecent, buffer, sizeof buffer, &notZip);
    EXPECT_STREQ(buffer, "unknown zip result code");

    ZipHandle writer = CreateArchive(dir / "w.zip");
    EXPECT_EQ(AddFile(writer, "x", dir / "nothing-here"), ZipStatus::CannotOpenFile);
    DescribeZipStatus(ZipStatus::MostRecent, buffer, sizeof buffer, &writer);
    EXPECT_STREQ(buffer, "Couldn't create/open file");
    // A failed AddFile leaves the writer usable and closable.
    EXPECT_EQ(CloseWriter(writer), ZipStatus::Ok);
}

TEST(ZipStoredSuffix, PackedSuffixesIgnoreCaseAndOnlyTheLastDotCounts) {
    const struct {
        const char* name;
        bool stored;
    } cases[] = {
        {"a.zip", true}, {"A.ZIP", true},      {"x.Z", true},           {"x.z", true},
        {"x.zoo", true}, {"x.arc", true},      {"x.lzh", true},         {"x.arj", true},
        {"x.gz", true},  {"x.TGZ", true},      {"sub/x.zip", true},     {"a.txt", false},
        {"zip", false},  {"a.zip.txt", false}, {"a.tar.gz", true},      {"a.zipx", false},
        {"a.", false},   {"noext", false},     {"dir.zip/file", false}, {"", false},
    };
    // Case is ignored and only the text after the last dot counts. a.tar.gz counts as packed by
    // its .gz, while a.zip.txt, a.zipx, a. and names without a dot do not. dir.zip/file fails
    // because the text after its last dot is zip/file.
    for (const auto& c : cases) {
        EXPECT_EQ(HasStoredSuffix(c.name), c.stored) << c.name;
    }
}

// ---------------------------------------------------------------- handles

TEST(ZipHandles, KindsAreCheckedAndAWrongCloseLeavesTheHandleAlone) {
    TempDir dir;
    // A default handle counts as a reader, yet both reader and writer calls reject it with
    // BadArguments rather than WrongHandleKind.
    ZipHandle empty;
    ZipEntryInfo info;
    EXPECT_TRUE(IsReaderHandle(empty));
    EXPECT_EQ(GetEntry(empty, -1, info), ZipStatus::BadArguments);
    EXPECT_EQ(ExtractEntry(empty, 0, "x"), ZipStatus::BadArguments);
    EXPECT_EQ(CloseReader(empty), ZipStatus::BadArguments);
    EXPECT_EQ(AddFile(empty, "x", "y"), ZipStatus::BadArguments);
    EXPECT_EQ(CloseWriter(empty), ZipStatus::BadArguments);

    const std::string source = dir.WriteFile("a.txt", "alpha");
    ZipHandle writer = CreateArchive(dir / "w.zip");
    ASSERT_FALSE(writer.IsEmpty());
    EXPECT_FALSE(IsReaderHandle(writer));
    // On a writer, reader calls answer WrongHandleKind and leave the handle open.
    EXPECT_EQ(GetEntry(writer, -1, info), ZipStatus::WrongHandleKind);
    EXPECT_EQ(CloseReader(writer), ZipStatus::WrongHandleKind);
    // Still usable after the wrong close.
    EXPECT_EQ(AddFile(writer, "a.txt", source), ZipStatus::Ok);
    EXPECT_EQ(CloseWriter(writer), ZipStatus::Ok);
    // CloseWriter empties the handle, so later calls on it get BadArguments.
    EXPECT_TRUE(writer.IsEmpty());
    EXPECT_EQ(AddFile(writer, "a.txt", source), ZipStatus::BadArguments);

    ZipHandle reader = OpenArchive(dir / "w.zip", dir / "out");
    ASSERT_FALSE(reader.IsEmpty());
    EXPECT_TRUE(IsReaderHandle(reader));
    EXPECT_EQ(AddFile(reader, "x", source), ZipStatus::WrongHandleKind);
    EXPECT_EQ(CloseWriter(reader), ZipStatus::WrongHandleKind);
    // Index -1 asks for the entry count, which is returned in info.index; here it is one.
    EXPECT_EQ(GetEntry(reader, -1, info), ZipStatus::Ok);
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(CloseReader(reader), ZipStatus::Ok);
    EXPECT_TRUE(reader.IsEmpty());
}

TEST(ZipReaderEntries, IndexesAreCheckedAndWalkingBackWorks) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    const std::string archive =
        Craft(dir / "a.zip", {{"one.txt", "1"}, {"two.txt", "22"}, {"three.txt", "333"}});
    ZipHandle h = OpenArchive(archive, dir / "out");
    ASSERT_FALSE(h.IsEmpty());
    ZipEntryInfo info;
    // Index -1 yields the count (3) with an empty name and zero attributes. Valid indexes run from
    // 0 to count - 1, so 3 and -2 are refused.
    ASSERT_EQ(GetEntry(h, -1, info), ZipStatus::Ok);
    EXPECT_EQ(info.index, 3);
    EXPECT_TRUE(info.name.empty());
    EXPECT_EQ(info.attributes, 0u);
    EXPECT_EQ(GetEntry(h, 3, info), ZipStatus::BadArguments);
    EXPECT_EQ(GetEntry(h, -2, info), ZipStatus::BadArguments);
    const char* names[] = {"one.txt", "two.txt", "three.txt"};
    // Indexes come out of order and repeated to show the reader can step backwards; entry i holds
    // i + 1 bytes.
    for (int i : {2, 0, 1, 1, 2, 0}) {
        ASSERT_EQ(GetEntry(h, i, info), ZipStatus::Ok);
        EXPECT_EQ(info.index, i);
        EXPECT_EQ(info.name, names[i]);
        EXPECT_EQ(info.uncompressedSize, i + 1);
    }
    EXPECT_EQ(CloseReader(h), ZipStatus::Ok);
}

// ---------------------------------------------------------------- attributes and times

TEST(ZipReaderAttributes, UnixHalfCountsOnlyWhenSetAndDosReadOnlyAlways) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    // The DOS low byte is always read. The Unix mode in the high 16 bits counts only when it is
    // nonzero, and marks the entry read-only when it has no write bit. That holds even with system
    // 0 in the last case, where the high half is only an owner-read bit. A DOS read-only bit wins
    // over a writable Unix mode.
    const struct {
        const char* what;
        int system;
        std::uint32_t attr;
        std::uint32_t expected;
    } cases[] = {
        {"dos archive bit only", 0, 0x20, kZipAttrNormal | kZipAttrArchive},
        {"dos read-only", 0, 0x01, kZipAttrNormal | kZipAttrReadOnly},
        {"dos hidden system", 0, 0x06, kZipAttrNormal | kZipAttrHidden | kZipAttrSystem},
        {"unix 0644", 3, 0100644u << 16, kZipAttrNormal},
        {"unix 0444", 3, 0100444u << 16, kZipAttrNormal | kZipAttrReadOnly},
        {"unix 0644 with dos read-only", 3, (0100644u << 16) | 0x01,
         kZipAttrNormal | kZipAttrReadOnly},
        {"unix read bit only", 0, 0x01000000u, kZipAttrNormal | kZipAttrReadOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Craft(dir / "a.zip", {{"f.txt", "data", 8, c.system, c.attr}});
        ZipHandle h = OpenArchive(dir / "a.zip", dir / "out");
        ZipEntryInfo info;
        ASSERT_EQ(GetEntry(h, 0, info), ZipStatus::Ok);
        EXPECT_EQ(info.attributes, c.expected);
        CloseReader(h);
        // Unpacking must make the written file read-only exactly when the attribute says so.
        const UnpackResult r = UnpackArchiveInto(dir / "a.zip", dir / "out");
        EXPECT_TRUE(r.Complete());
        EXPECT_EQ(platform::IsReadOnly(dir / "out/f.txt"), (c.expected & kZipAttrReadOnly) != 0);
    }
}

TEST(ZipReaderAttributes, ReadOnlyFileIsNotOverwrittenAndKeepsItsContent) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    Craft(dir / "old.zip", {{"f.txt", "old", 8, 3, 0100444u << 16}, {"g.txt", "g1"}});
    Craft(dir / "new.zip", {{"f.txt", "new"}, {"g.txt", "g2"}});
    ASSERT_TRUE(UnpackArchiveInto(dir / "old.zip", dir / "out").Complete());
    ASSERT_TRUE(platform::IsReadOnly(dir / "out/f.txt"));
    // The read-only f.txt is refused with CannotOpenFile and keeps its content, while g.txt is
    // still replaced: one failed entry does not stop the others.
    const UnpackResult r = UnpackArchiveInto(dir / "new.zip", dir / "out");
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.firstFailure, ZipStatus::CannotOpenFile);
    EXPECT_EQ(dir.ReadFile("out/f.txt"), "old");
    EXPECT_EQ(dir.ReadFile("out/g.txt"), "g2");
}

// Hex of an extra field holding one UT block: tag, data length (1 plus 4 per time), the flag byte,
// then each time. With flags 7 and three times the length is 13 and the hex is 34 digits long. The
// flags are written as given, so they can claim more times than actually follow.
std::string UtBlockHex(int flags, const std::vector<std::uint32_t>& times) {
    std::string raw;
    zipformat::Put16(raw, zipformat::kExtendedTimestampTag);
    zipformat::Put16(raw, static_cast<std::uint32_t>(1 + 4 * times.size()));
    raw.push_back(static_cast<char>(flags));
    for (auto t : times) {
        zipformat::Put32(raw, t);
    }
    // Hex, because kCraftScript decodes the extra field with bytes.fromhex.
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

TEST(ZipReaderTimes, UtBlockReplacesOnlyTheTimesItsFlagsName) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    // The DOS stamp of every crafted entry: 2020-05-17 10:20:30 local time.
    const std::int64_t dos = platform::FromLocalCivilTime({2020, 5, 17, 10, 20, 30});
    // A UT time replaces the DOS stamp only when its flag bit is set (1 modification, 2 access, 4
    // creation) and the block actually holds that time. So flags 7 with one time yields only the
    // modification time. A foreign block placed in front must not hide the UT block.
    const std::uint32_t m = 1500000000, a = 1500000100, c = 1500000200;
    const struct {
        const char* what;
        std::string extra;
        std::int64_t mod, access, create;
    } cases[] = {
        {"no UT block", "", dos, dos, dos},
        {"flags 1", UtBlockHex(1, {m}), m, dos, dos},
        {"flags 7", UtBlockHex(7, {m, a, c}), m, a, c},
        {"flags 6", UtBlockHex(6, {a, c}), dos, a, c},
        {"other block first", "cafe0200abcd" + UtBlockHex(3, {m, a}), m, a, dos},
        {"flags promise more than the block holds", UtBlockHex(7, {m}), m, dos, dos},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        TempDir dir;
        CraftEntry e{"f.txt", "data"};
        e.extraHex = t.extra;
        Craft(dir / "a.zip", {e});
        ZipHandle h = OpenArchive(dir / "a.zip", dir / "out");
        ZipEntryInfo info;
        ASSERT_EQ(GetEntry(h, 0, info), ZipStatus::Ok);
        EXPECT_EQ(zipformat::FileTimeToUnix(info.modificationTime), t.mod);
        EXPECT_EQ(zipformat::FileTimeToUnix(info.accessTime), t.access);
        EXPECT_EQ(zipformat::FileTimeToUnix(info.creationTime), t.create);
        EXPECT_EQ(ExtractEntry(h, 0, "f.txt"), ZipStatus::Ok);
        // Extraction stamps the written file with the modification time chosen above.
        EXPECT_EQ(platform::FileModTime(dir / "out/f.txt"), t.mod);
        CloseReader(h);
    }
}

// ---------------------------------------------------------------- crafted failures

struct FailureCase {
    const char* what;
    std::vector<CraftEntry> entries;
    // Edits the crafted bytes in place before they are stored back.
    std::function<void(std::string&)> mutate;
    // opens, failed and firstFailure are compared with the UnpackResult fields of the same
    // meaning.
    bool opens;
    int failed;
    ZipStatus firstFailure;
    Tree after;  // the target folder afterwards (it starts with "bad.txt": "keep")
};

TEST(ZipReaderFailures, CraftedArchivesFailCleanlyAndLoseNothing) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    // About 200 sentences make bad.txt long enough for two later cases: halving its compressed
    // size cuts the deflate stream, and offset 60 of its stored copy lies inside the data.
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    std::string longText;
    for (int i = 0; i < 200; ++i) {
        longText += text + std::to_string(i);
    }
    // Every mutation targets the first entry, bad.txt, so good.txt shows whether the reader
    // carries on past a failed entry.
    const std::vector<CraftEntry> pair = {{"bad.txt", longText}, {"good.txt", "fine"}};
    const Tree untouched = {{"bad.txt", "keep"}};
    const Tree goodOnly = {{"bad.txt", "keep"}, {"good.txt", "fine"}};
    // The first four cases break the end record, and such archives never open. It is removed
    // entirely (22 bytes with no comment), or patched at offset 4 (disk number), offset 8 (entries
    // on this disk, now unlike the total at 10) or offset 16 (directory offset).
    const FailureCase cases[] = {
        {"no end record", pair, [](std::string& b) { b.resize(b.size() - 22); }, false, 0,
         ZipStatus::Ok, untouched},
        {"end record disk number", pair,
         [](std::string& b) { Set16(b, FindRecord(b, zipformat::kEndSignature, 0) + 4, 1); }, false,
         0, ZipStatus::Ok, untouched},
        {"entry counts differ", pair,
         [](std::string& b) { Set16(b, FindRecord(b, zipformat::kEndSignature, 0) + 8, 1); }, false,
         0, ZipStatus::Ok, untouched},
        {"central directory beyond the end record", pair,
         [](std::string& b) {
             const auto end = FindRecord(b, zipformat::kEndSignature, 0);
             Set32(b, end + 16, Get32(U(b, end + 16)) + 10);
         },
         false, 0, ZipStatus::Ok, untouched},
        {"local method differs", pair,
         [](std::string& b) { Set16(b, FindRecord(b, zipformat::kLocalSignature, 0) + 8, 0); },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"local name length differs", pair,
         [](std::string& b) {
             const auto at = FindRecord(b, zipformat::kLocalSignature, 0);
             // The local name length at offset 26 is set to 6, while the central record still says
             // 7 for bad.txt.
             Set16(b, at + 26, 6);
         },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"local signature broken", pair,
         [](std::string& b) { b[FindRecord(b, zipformat::kLocalSignature, 0) + 3] = 9; }, true, 1,
         ZipStatus::CorruptArchive, goodOnly},
        {"unknown method in both headers", pair,
         [](std::string& b) {
             // The method at local offset 8 and central offset 10 becomes 12 in both, so the
             // headers agree on a method the reader does not unpack.
             Set16(b, FindRecord(b, zipformat::kLocalSignature, 0) + 8, 12);
             Set16(b, FindRecord(b, zipformat::kCentralSignature, 0) + 10, 12);
         },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"crc mismatch in both headers", pair,
         [](std::string& b) {
             const auto local = FindRecord(b, zipformat::kLocalSignature, 0);
             const auto central = FindRecord(b, zipformat::kCentralSignature, 0);
             // The CRC sits at local offset 14 and central offset 16. Flipping its low bit in both
             // keeps the headers consistent with each other but not with the data.
             Set32(b, local + 14, Get32(U(b, local + 14)) ^ 1);
             Set32(b, central + 16, Get32(U(b, central + 16)) ^ 1);
         },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"stored data changed",
         {{"bad.txt", longText, 0}, {"good.txt", "fine"}},
         [](std::string& b) { b[FindRecord(b, zipformat::kLocalSignature, 0) + 60] ^= 0x20; },
         true,
         1,
         ZipStatus::CorruptArchive,
         goodOnly},
        {"deflate stream cut short", pair,
         [](std::string& b) {
             const auto local = FindRecord(b, zipformat::kLocalSignature, 0);
             const auto central = FindRecord(b, zipformat::kCentralSignature, 0);
             // The compressed size at local offset 18 and central offset 20 is halved in both, so
             // the deflate stream ends early while the headers agree.
             const std::uint32_t half = Get32(U(b, local + 18)) / 2;
             Set32(b, local + 18, half);
             Set32(b, central + 20, half);
         },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"compressed size reaching into the directory", pair,
         [](std::string& b) {
             const auto local = FindRecord(b, zipformat::kLocalSignature, 0);
             const auto central = FindRecord(b, zipformat::kCentralSignature, 0);
             // Declares data running far past the central directory and the file end.
             Set32(b, local + 18, 0x7fffffff);
             Set32(b, central + 20, 0x7fffffff);
         },
         true, 1, ZipStatus::CorruptArchive, goodOnly},
        {"leading stub",
         pair,
         [](std::string& b) { b.insert(0, std::string(1000, 'M')); },
         true,
         0,
         ZipStatus::Ok,
         {{"bad.txt", longText}, {"good.txt", "fine"}}},
        {"archive comment longer than one search step",
         pair,
         [](std::string& b) {
             // The comment length at end offset 20 is set to 3000 and matched by 3000 appended
             // bytes, so the end record lies more than one search step before the file end. Like
             // the leading stub case, this must unpack both entries and replace the seeded
             // bad.txt.
             Set16(b, FindRecord(b, zipformat::kEndSignature, 0) + 20, 3000);
             b += std::string(3000, 'c');
         },
         true,
         0,
         ZipStatus::Ok,
         {{"bad.txt", longText}, {"good.txt", "fine"}}},
        {"zero entries", {}, [](std::string&) {}, true, 0, ZipStatus::Ok, untouched},
        {"names leaving the folder",
         {{"../evil.txt", "x"},
          {"/abs.txt", "x"},
          {"a/../../up.txt", "x"},
          {"C:/drive.txt", "x"},
          {"..\\win.txt", "x"},
          {"sub\\..\\..\\win2.txt", "x"},
          {"..", "x"},
          {"good.txt", "fine"}},
         [](std::string&) {},
         true,
         7,
         ZipStatus::BadArguments,
         goodOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string archive = Craft(dir / "a.zip", c.entries);
        std::string bytes = Bytes(archive);
        // The crafted archive is patched and written back. The target is then seeded with a
        // bad.txt holding "keep", which a failed entry must leave alone.
        c.mutate(bytes);
        Store(archive, bytes);
        dir.WriteFile("t/inner/bad.txt", "keep");

        // Unpacking into t/inner makes any file written one level up, or any leftover temporary
        // file, show in the comparisons below.
        const UnpackResult r = UnpackArchiveInto(archive, dir / "t/inner");
        EXPECT_EQ(r.opened, c.opens);
        if (!c.opens) {
            EXPECT_EQ(r.openResult, ZipStatus::NotAnArchive);
        }
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.firstFailure, c.firstFailure);
        // Nothing beside the target folder, no temporary files left inside.
        EXPECT_EQ(ReadTree(dir / "t/inner"), c.after);
        // ReadTree lists folders with a trailing "/" and empty content, so all of t must be
        // exactly inner/ plus the expected files.
        Tree whole = {{"inner/", ""}};
        for (const auto& [name, content] : c.after) {
            whole["inner/" + name] = content;
        }
        EXPECT_EQ(ReadTree(dir / "t"), whole);
    }
}

TEST(ZipReaderFailures, MissingArchiveOpensNothing) {
    TempDir dir;
    ZipHandle h = OpenArchive(dir / "none.zip", dir.Path());
    EXPECT_TRUE(h.IsEmpty());
    // The failed open is recorded in lastReaderResult on the empty handle.
    EXPECT_EQ(h.lastReaderResult, ZipStatus::CannotOpenFile);
    const UnpackResult r = UnpackArchiveInto(dir / "none.zip", dir / "out");
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.openResult, ZipStatus::CannotOpenFile);
    // Nothing is created in the target when the archive cannot be opened.
    EXPECT_EQ(ReadTree(dir / "out"), Tree());
}

TEST(ZipReaderFailures, ExtractEntryRefusesTargetsOutsideTheRoot) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    Craft(dir / "a.zip", {{"f.txt", "data"}});
    // Targets given to ExtractEntry resolve against the root passed as the second argument of
    // OpenArchive.
    ZipHandle h = OpenArchive(dir / "a.zip", dir / "root");
    // Windows' own traps as well: devices, streams, drives, shares and the
    // trailing dots and blanks it drops.
    for (const char* target : {"../x", "/etc/x", "a/../../x", "C:x", "..\\x", "", "dir/", "CON",
                               "a/nul.txt", "COM1", "x:stream", "trail.", "trail ", "d./x", "C:/x",
                               "//server/share/x", "\\\\server\\share\\x"}) {
        EXPECT_EQ(ExtractEntry(h, 0, target), ZipStatus::BadArguments) << target;
    }
    // A backslash counts as a separator, so this file lands in root/deep/er/f2.txt.
    EXPECT_EQ(ExtractEntry(h, 0, "deep\\er/f2.txt"), ZipStatus::Ok);
    // From root, ../x would have been dir/x; no refused target left that file.
    EXPECT_EQ(ReadTree(dir.Path()).count("x"), 0u);
    EXPECT_EQ(dir.ReadFile("root/deep/er/f2.txt"), "data");
}

// ---------------------------------------------------------------- hostile archives

TEST(ZipHostile, AttacksFailCleanlyWithNothingWrittenOutsideAndOldFilesKept) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    // Enough entries of almost 4 GB each to pass the free space here.
    const std::uint64_t free = platform::FreeDiskSpace(TempDir().Path()).value_or(0);
    // Each entry declares 0xfffffff0 bytes, and there is one entry more than fits. With 50 GB
    // free, 50e9 / 4294967280 gives 11, so 12 entries declare about 51.5 GB.
    const int overFree = static_cast<int>(free / 0xfffffff0ULL) + 1;
    // Keeps the count well below 65,535, the largest value the 16-bit entry count of the end
    // record can hold.
    ASSERT_LT(overFree, 60000);
    struct Case {
        const char* what;
        std::string kind;
        int count;
        bool opens;
        ZipStatus result;  // openResult, or the first failure once open
        int failed;
    };
    const Case cases[] = {
        // Used to crash: folders made by recursion, one path copy per level.
        {"a name nested 32,000 folders deep", "deep", 0, true, ZipStatus::BadArguments, 1},
        // Used to write 200 MB from a 1 KB entry (4 GB in the reported case).
        {"200 central records sharing one local header", "shared", 200, false,
         ZipStatus::OverlappingEntries, 0},
        {"an entry's data running over the next local header", "overlap", 0, false,
         ZipStatus::OverlappingEntries, 0},
        // Used to say "corrupt" for every entry.
        {"zip64 with 65,536 entries", "zip64", 0, false, ZipStatus::Zip64Unsupported, 0},
        {"declared sizes beyond the free space", "declared", overFree, false,
         ZipStatus::TooLargeToUnpack, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string archive = dir / "a.zip";
        ASSERT_TRUE(test::BuildHostileArchive(archive, c.kind, c.count));
        dir.WriteFile("t/inner/bad.txt", "keep");
        dir.WriteFile("t/inner/good.txt", "old");

        const UnpackResult r = UnpackArchiveInto(archive, dir / "t/inner");
        EXPECT_EQ(r.opened, c.opens);
        EXPECT_FALSE(r.Complete());
        // Cases that do not open report through openResult; the single case that opens reports
        // through its first failed entry.
        EXPECT_EQ(c.opens ? r.firstFailure : r.openResult, c.result);
        EXPECT_EQ(r.failed, c.failed);
        // What the reader refused wrote nothing; "good.txt" is replaced only
        // by an archive that opens and holds it.
        const Tree after = {{"bad.txt", "keep"}, {"good.txt", c.opens ? "fine" : "old"}};
        EXPECT_EQ(ReadTree(dir / "t"), Tree({{"inner/", ""},
                                             {"inner/bad.txt", "keep"},
                                             {"inner/good.txt", after.at("good.txt")}}));
        // Every refusal code must have its own text.
        EXPECT_NE(ExplainZipStatus(c.result), "unknown zip result code");
        if (c.kind == "declared") {
            // declaredBytes totals the sizes the archive claims, and it must exceed the limit that
            // refused them.
            EXPECT_GT(r.declaredBytes, r.outputLimit);
        }
    }
}

TEST(ZipHostile, NameLimitsOfDepthAndLength) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    test::BuildHostileArchive(dir / "a.zip", "limits");
    const UnpackResult r = UnpackArchiveInto(dir / "a.zip", dir / "t");
    // Five entries, two of them refused for depth or length; the accepted ones sit exactly at the
    // limits.
    EXPECT_EQ(r.entries, 5);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.firstFailure, ZipStatus::BadArguments);
    std::string levels63;
    for (int i = 0; i < 63; ++i) {
        levels63 += "d/";
    }
    const std::string long5 = [] {
        std::string s;
        for (int i = 0; i < 5; ++i) {
            s += std::string(199, 'n') + "/";
        }
        return s;
    }();
    // 63 folders plus the file make 64 components, which is accepted. The entry with one more
    // folder is refused and writes nothing.
    EXPECT_EQ(dir.ReadFile("t/" + levels63 + "f.txt"), "64");
    EXPECT_FALSE(platform::PathExists(dir / ("t/" + levels63 + "d")));
    // Five 199-byte folders with their slashes take 1000 bytes. Adding 24 more bytes makes a
    // 1024-byte name, which is accepted; adding 25 makes 1025, which is refused.
    EXPECT_EQ(dir.ReadFile("t/" + long5 + std::string(24, 'm')), "1024");
    EXPECT_FALSE(platform::PathExists(dir / ("t/" + long5 + std::string(25, 'm'))));
    EXPECT_EQ(dir.ReadFile("t/good.txt"), "fine");

    // ExtractEntry with a target beyond the limits is refused the same way.
    ZipHandle h = OpenArchive(dir / "a.zip", dir / "u");
    // levels63 + "d/x" has 65 components and is refused, while levels63 + "x" has 64 and is
    // accepted. A name one byte longer than kMaxEntryNameBytes is refused as well.
    EXPECT_EQ(ExtractEntry(h, 4, levels63 + "d/x"), ZipStatus::BadArguments);
    EXPECT_EQ(ExtractEntry(h, 4, std::string(kMaxEntryNameBytes + 1, 'x')),
              ZipStatus::BadArguments);
    EXPECT_EQ(ExtractEntry(h, 4, levels63 + "x"), ZipStatus::Ok);
}

TEST(ZipHostile, OutputLimitBoundsTheDeclaredSizes) {
    TempDir dir;
    dir.WriteFile("src/a.bin", std::string(1000, 'a'));
    dir.WriteFile("src/b.bin", std::string(1000, 'b'));
    {
        ZipHandle w = CreateArchive(dir / "a.zip");
        ASSERT_EQ(AddFile(w, "a.bin", dir / "src/a.bin"), ZipStatus::Ok);
        ASSERT_EQ(AddFile(w, "b.bin", dir / "src/b.bin"), ZipStatus::Ok);
        ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);
    }
    // The third argument caps the declared total. Two 1000-byte entries declare 2000, so a cap of
    // 1999 refuses before writing anything, and a cap of 2000 succeeds, since it equals the total.
    const UnpackResult refused = UnpackArchiveInto(dir / "a.zip", dir / "t", 1999);
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.openResult, ZipStatus::TooLargeToUnpack);
    EXPECT_EQ(refused.declaredBytes, 2000u);
    EXPECT_EQ(refused.outputLimit, 1999u);
    EXPECT_EQ(ReadTree(dir / "t"), Tree());
    EXPECT_TRUE(UnpackArchiveInto(dir / "a.zip", dir / "t", 2000).Complete());
    EXPECT_EQ(ReadTree(dir / "t").size(), 2u);
}

// ---------------------------------------------------------------- unpacking

TEST(ZipUnpack, FoldersFromNamesAndDirectoryEntries) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    // "a/e/" carries no attributes at all, as some tools write folder entries;
    // its trailing "/" still makes it a folder, so "a/e/f.txt" has a home.
    Craft(dir / "a.zip", {{"a/b/c.txt", "c"},
                          {"a/d/", "", 0, 3, (040755u << 16) | 0x10},
                          {"a/e/", "", 0, 0, 0},
                          {"a/e/f.txt", "f"}});
    // a/ and a/b/ have no entries of their own; they are made from the paths of the files below
    // them.
    const UnpackResult r = UnpackArchiveInto(dir / "a.zip", dir / "T");
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(r.entries, 4);
    EXPECT_EQ(ReadTree(dir / "T"), Tree({{"a/", ""},
                                         {"a/b/", ""},
                                         {"a/b/c.txt", "c"},
                                         {"a/d/", ""},
                                         {"a/e/", ""},
                                         {"a/e/f.txt", "f"}}));
}

TEST(ZipUnpack, EntriesWindowsReadsAsSomethingElseAreSkipped) {
    KALDRA_SKIP_ON_WINDOWS("the archives are crafted by python3 of the host");
    TempDir dir;
    Craft(dir / "a.zip", {{"ok.txt", "ok"},
                          {"CON", "device"},
                          {"sub/nul.lua", "device"},
                          {"ok.txt:hidden", "stream"},
                          {"trail.", "dot"},
                          {"blank /x.txt", "blank"},
                          {"C:x.txt", "drive"}});
    // Device names, a stream suffix, a trailing dot or blank and a drive prefix are refused on
    // every platform, so six of the seven entries fail and only ok.txt is written.
    const UnpackResult r = UnpackArchiveInto(dir / "a.zip", dir / "T");
    EXPECT_EQ(r.entries, 7);
    EXPECT_EQ(r.failed, 6);
    EXPECT_EQ(r.firstFailure, ZipStatus::BadArguments);
    EXPECT_EQ(ReadTree(dir / "T"), Tree({{"ok.txt", "ok"}}));
}

TEST(ZipUnpack, EntryReplacesItsOwnArchive) {
    TempDir dir;
    // 200,000 bytes, half of them noise, so the deflated entry stays large.
    const std::string payload = Pseudorandom(200000, 7);
    dir.WriteFile("src/plugin.dll", payload);
    dir.WriteFile("src/readme.txt", "after");
    {
        ZipHandle w = CreateArchive(dir / "staging.zip");
        ASSERT_EQ(AddFile(w, "plugin.dll", dir / "src/plugin.dll"), ZipStatus::Ok);
        ASSERT_EQ(AddFile(w, "readme.txt", dir / "src/readme.txt"), ZipStatus::Ok);
        ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);
    }
    // The update run stores the download under the name of the file inside.
    ASSERT_TRUE(platform::RenameOver(dir / "staging.zip", dir / "game/plugin.dll") ||
                (platform::CreateFolders(dir / "game") &&
                 platform::RenameOver(dir / "staging.zip", dir / "game/plugin.dll")));
    // The archive is read from game/plugin.dll while its entry of that same name replaces it, and
    // the result must still be the full payload.
    const UnpackResult r = UnpackArchiveInto(dir / "game/plugin.dll", dir / "game");
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(ReadTree(dir / "game"), Tree({{"plugin.dll", payload}, {"readme.txt", "after"}}));
}

TEST(ZipUnpack, GbkNamesBecomeLocalNames) {
    TempDir dir;
    const std::string gbkName = platform::Utf8ToGbk("插件/说明.txt");
    // The writer stores names exactly as given; this check confirms the GBK conversion really
    // changed the bytes.
    ASSERT_NE(gbkName, "插件/说明.txt");
    // The second GBK byte of 籠 is a backslash: the name must go in unchanged.
    const std::string backslashName = platform::Utf8ToGbk("插件/籠物.txt");
    ASSERT_NE(backslashName.find('\\'), std::string::npos);
    dir.WriteFile("src.txt", "gbk");
    ZipHandle w = CreateArchive(dir / "a.zip");
    ASSERT_EQ(AddFile(w, gbkName, dir / "src.txt"), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, backslashName, dir / "src.txt"), ZipStatus::Ok);
    ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);
    ZipHandle h = OpenArchive(dir / "a.zip", dir / "out");
    ZipEntryInfo info;
    ASSERT_EQ(GetEntry(h, 0, info), ZipStatus::Ok);
    EXPECT_EQ(info.name, gbkName);  // stored bytes, unconverted
    CloseReader(h);
    // Unpacking converts the GBK names so they read back under their UTF-8 spellings, keeping the
    // backslash byte inside its character rather than treating it as a folder break.
    EXPECT_TRUE(UnpackArchiveInto(dir / "a.zip", dir / "out").Complete());
    EXPECT_EQ(dir.ReadFile("out/插件/说明.txt"), "gbk");
    EXPECT_EQ(dir.ReadFile("out/插件/籠物.txt"), "gbk");
}

// ---------------------------------------------------------------- writing

TEST(ZipWriterLayout, FixedValuesOfAWrittenArchive) {
    TempDir dir;
    const std::string a = dir.WriteFile("a.txt", std::string(5000, 'a'));
    const std::string z = dir.WriteFile("x.zip", "already packed");
    // SetFileTimes takes the access time before the modification time, as the stamps at offsets 44
    // and 48 below show.
    ASSERT_TRUE(platform::SetFileTimes(a, 1600000100, 1600000000));
    ZipHandle w = CreateArchive(dir / "out.zip");
    // Backslashes in stored names are written as "/", as the name at offset 30 shows.
    ASSERT_EQ(AddFile(w, "sub\\a.txt", a), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, "sub\\x.zip", z), ZipStatus::Ok);
    ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);
    const std::string b = Bytes(dir / "out.zip");

    // Offsets follow the zip local header: 4 version needed, 6 flags, 8 method, 22 uncompressed
    // size, 26 name length, 28 extra length, 30 name.
    const auto l0 = FindRecord(b, zipformat::kLocalSignature, 0);
    ASSERT_EQ(l0, 0u);
    EXPECT_EQ(Get16(U(b, l0 + 4)), 20);
    EXPECT_EQ(Get16(U(b, l0 + 6)), 0);  // bit 3 cleared by the rewrite
    EXPECT_EQ(Get16(U(b, l0 + 8)), 8);
    EXPECT_EQ(Get32(U(b, l0 + 22)), 5000u);
    EXPECT_EQ(Get16(U(b, l0 + 26)), 9);
    EXPECT_EQ(b.substr(l0 + 30, 9), "sub/a.txt");
    // An extra length of 17 is a 4-byte block header plus 13 data bytes: one flag byte and three
    // 4-byte times for flag 7. The block starts at 30 + 9 = 39.
    EXPECT_EQ(Get16(U(b, l0 + 28)), 17);
    EXPECT_EQ(Get16(U(b, l0 + 39)), 0x5455);
    EXPECT_EQ(Get16(U(b, l0 + 41)), 13);
    EXPECT_EQ(b[l0 + 43], 7);
    EXPECT_EQ(Get32(U(b, l0 + 44)), 1600000000u);
    // Wine's GetFileType reads a file's first bytes, and the C runtime asks
    // it when the reader opens the source: the host then moves an access
    // time older than a day to now. Windows reads nothing there.
    const bool accessTimeKept = !test::UnderWine();
    if (accessTimeKept) {
        EXPECT_EQ(Get32(U(b, l0 + 48)), 1600000100u);
    }

    const auto l1 = FindRecord(b, zipformat::kLocalSignature, 1);
    EXPECT_EQ(Get16(U(b, l1 + 8)), 0);  // stored: ".zip"
    // The entry is stored, so its compressed size is the 14 bytes of "already packed".
    EXPECT_EQ(Get32(U(b, l1 + 18)), 14u);

    // Central record offsets: 6 version needed, 8 flags, 30 extra length, 32 comment length, 34
    // disk, 36 internal and 38 external attributes, 42 local header offset, 46 name.
    const auto c0 = FindRecord(b, zipformat::kCentralSignature, 0);
    EXPECT_EQ(Get16(U(b, c0 + 4)), 0x0B17);
    EXPECT_EQ(Get16(U(b, c0 + 6)), 20);
    EXPECT_EQ(Get16(U(b, c0 + 8)), 0);
    EXPECT_EQ(Get16(U(b, c0 + 30)), 9);
    EXPECT_EQ(Get16(U(b, c0 + 32)), 0);
    EXPECT_EQ(Get16(U(b, c0 + 34)), 0);
    EXPECT_EQ(Get16(U(b, c0 + 36)), 0);
    EXPECT_EQ(Get32(U(b, c0 + 38)), 0x81800000u);
    EXPECT_EQ(Get32(U(b, c0 + 42)), 0u);
    EXPECT_EQ(Get16(U(b, c0 + 46 + 9)), 0x5455);
    // The central UT block carries only the modification time, so its data length is 5 and the
    // extra field totals 9.
    EXPECT_EQ(Get16(U(b, c0 + 46 + 11)), 5);
    EXPECT_EQ(b[c0 + 46 + 13], 7);
    EXPECT_EQ(Get32(U(b, c0 + 46 + 14)), 1600000000u);
    // The second central record must point at the second local header.
    EXPECT_EQ(Get32(U(b, FindRecord(b, zipformat::kCentralSignature, 1) + 42)), l1);

    // End record offsets: 4 and 6 disk numbers, 8 and 10 entry counts, 12 directory size, 16
    // directory offset, 20 comment length. With no comment it is the last 22 bytes of the file.
    const auto end = FindRecord(b, zipformat::kEndSignature, 0);
    EXPECT_EQ(end + 22, b.size());
    EXPECT_EQ(Get16(U(b, end + 4)), 0);
    EXPECT_EQ(Get16(U(b, end + 6)), 0);
    EXPECT_EQ(Get16(U(b, end + 8)), 2);
    EXPECT_EQ(Get16(U(b, end + 10)), 2);
    EXPECT_EQ(Get32(U(b, end + 12)), end - c0);
    EXPECT_EQ(Get32(U(b, end + 16)), c0);
    EXPECT_EQ(Get16(U(b, end + 20)), 0);

    // The DOS stamp is the local time of the last write.
    const auto local = platform::ToLocalCivilTime(1600000000);
    // The DOS date keeps the year since 1980 in bits 9 and up; the DOS time keeps the hour in bits
    // 11 and up.
    EXPECT_EQ(Get16(U(b, l0 + 12)) >> 9, local.year - 1980);
    EXPECT_EQ(Get16(U(b, l0 + 10)) >> 11, local.hour);
    // The skip comes last, so every other check has already run under Wine.
    if (!accessTimeKept) {
        GTEST_SKIP() << "under Wine: every byte but the source's access time checked; Wine's "
                        "GetFileType reads the file and the host updates its access time";
    }
}

TEST(ZipWriterLayout, NamesMethodsDuplicatesAndReadOnlyRoundTrip) {
    TempDir dir;
    const std::string text = dir.WriteFile("t.txt", std::string(3000, 't'));
    const std::string ro = dir.WriteFile("ro.txt", "locked");
    ASSERT_TRUE(platform::SetReadOnly(ro, true));
    ZipHandle w = CreateArchive(dir / "out.zip");
    ASSERT_EQ(AddFile(w, "sub\\x.zip", text), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, "sub\\x.txt", text), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, "same", text), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, "same", text), ZipStatus::Ok);
    ASSERT_EQ(AddFile(w, "ro.txt", ro), ZipStatus::Ok);
    // An empty name is refused, and a folder cannot be opened as a source. Neither adds an entry,
    // so the archive holds five.
    EXPECT_EQ(AddFile(w, "", text), ZipStatus::BadArguments);
    EXPECT_EQ(AddFile(w, "folder", dir.Path()), ZipStatus::CannotOpenFile);
    ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);

    ZipHandle h = OpenArchive(dir / "out.zip", dir / "out");
    ZipEntryInfo info;
    ASSERT_EQ(GetEntry(h, -1, info), ZipStatus::Ok);
    ASSERT_EQ(info.index, 5);
    const struct {
        const char* name;
        bool stored;
        bool readOnly;
    } expected[] = {{"sub/x.zip", true, false},
                    {"sub/x.txt", false, false},
                    {"same", false, false},
                    {"same", false, false},
                    {"ro.txt", false, true}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(GetEntry(h, i, info), ZipStatus::Ok);
        EXPECT_EQ(info.name, expected[i].name);
        // Equal sizes mark a stored entry. x.zip is stored because of its suffix, while 3000
        // repeated 't' bytes deflate far smaller.
        EXPECT_EQ(info.compressedSize == info.uncompressedSize, expected[i].stored) << i;
        EXPECT_EQ((info.attributes & kZipAttrReadOnly) != 0, expected[i].readOnly) << i;
    }
    CloseReader(h);
    EXPECT_TRUE(UnpackArchiveInto(dir / "out.zip", dir / "out").Complete());
    EXPECT_TRUE(platform::IsReadOnly(dir / "out/ro.txt"));
    // A duplicate name is kept twice; unpacking the later entry over the earlier one gives a
    // writable file.
    EXPECT_FALSE(platform::IsReadOnly(dir / "out/same"));
    EXPECT_EQ(dir.ReadFile("out/ro.txt"), "locked");
}

TEST(ZipWriterLayout, AnUnfinishedArchiveNeverReplacesTheOldOne) {
    TempDir dir;
    const std::string old = dir.WriteFile("backup.zip", "previous archive");
    const std::string src = dir.WriteFile("a.txt", "a");
    {
        // CreateArchive accepts an existing file, but the old bytes must survive a writer that is
        // never closed.
        ZipHandle w = CreateArchive(old);
        ASSERT_FALSE(w.IsEmpty());
        ASSERT_EQ(AddFile(w, "a.txt", src), ZipStatus::Ok);
        // Dropped without CloseWriter.
    }
    EXPECT_EQ(Bytes(old), "previous archive");
    // Only backup.zip and a.txt remain, so the dropped writer left no temporary file behind.
    EXPECT_EQ(ReadTree(dir.Path()).size(), 2u);

    ZipHandle missingFolder = CreateArchive(dir / "no/such/folder/x.zip");
    EXPECT_TRUE(missingFolder.IsEmpty());
    EXPECT_EQ(missingFolder.lastWriterResult, ZipStatus::CannotOpenFile);
    // A read-only target is refused when the archive is created.
    ASSERT_TRUE(platform::SetReadOnly(old, true));
    ZipHandle readOnly = CreateArchive(old);
    EXPECT_TRUE(readOnly.IsEmpty());
    EXPECT_EQ(readOnly.lastWriterResult, ZipStatus::CannotOpenFile);
}

TEST(ZipWriterLayout, UnseekableTargetGetsDataDescriptors) {
    KALDRA_SKIP_ON_WINDOWS("unzip of the host checks our archives");
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(RunProgram({"mkfifo", fifo}), 0);
    const std::string payload = Pseudorandom(70000, 3);
    const std::string src = dir.WriteFile("p.bin", payload);
    std::string received;
    // Opening a FIFO for writing needs a reader on the other end. The reader therefore runs in its
    // own thread and collects bytes until the writer closes.
    std::thread reader([&] {
        auto in = platform::File::Open(fifo, platform::File::Mode::Read);
        char buf[4096];
        std::int64_t n = 0;
        while (in && (n = in->Read(buf, sizeof buf)) > 0) {
            received.append(buf, static_cast<std::size_t>(n));
        }
    });
    ZipHandle w = CreateArchive(fifo);
    EXPECT_EQ(AddFile(w, "p.bin", src), ZipStatus::Ok);
    EXPECT_EQ(AddFile(w, "q.gz", src), ZipStatus::Ok);
    EXPECT_EQ(CloseWriter(w), ZipStatus::Ok);
    reader.join();

    const auto c0 = FindRecord(received, zipformat::kCentralSignature, 0);
    ASSERT_NE(c0, std::string::npos);
    // Without seeking back, the sizes and CRC follow the data. The flag announces this in the
    // central record and, at offset 6, in the first local header, where the stream begins.
    EXPECT_EQ(Get16(U(received, c0 + 8)), zipformat::kFlagDataDescriptor);
    EXPECT_EQ(Get16(U(received, 6)), zipformat::kFlagDataDescriptor);
    Store(dir / "piped.zip", received);
    std::string listing;
    // unzip -t confirms that host tools accept the descriptor layout; q.gz checks a stored entry
    // written the same way.
    EXPECT_EQ(RunProgram({"unzip", "-t", dir / "piped.zip"}, &listing), 0) << listing;
    EXPECT_TRUE(UnpackArchiveInto(dir / "piped.zip", dir / "out").Complete());
    EXPECT_EQ(dir.ReadFile("out/p.bin"), payload);
    EXPECT_EQ(dir.ReadFile("out/q.gz"), payload);
}

// ---------------------------------------------------------------- other tools

Tree SampleTree() {
    // Covers an empty folder, a zero-length file, a deep 300,000-byte noisy file, a compressible
    // text, a name with a blank and non-ASCII names.
    return {{"empty/", ""},
            {"a/", ""},
            {"a/b/", ""},
            {"a/b/deep.lua", Pseudorandom(300000, 11)},
            {"a/text.xml", std::string(20000, 'x') + "<end/>"},
            {"a/zero.txt", ""},
            {"with space.txt", "spaced"},
            {"插件/", ""},
            {"插件/说明.txt", "non-ASCII names"},
            {"top.toc", "## Interface: 1\n"}};
}

// Gives every file, but no folder, the same access and modification time, so unpacked times can be
// compared.
void SetTreeTimes(const std::string& folder, const Tree& tree, std::int64_t when) {
    for (const auto& [name, content] : tree) {
        if (name.back() != '/') {
            platform::SetFileTimes(platform::JoinPath(folder, name), when, when);
        }
    }
}

// Adds every folder and file under root with names relative to it, compressed with method 0 or 8
// as the third argument says.
constexpr const char* kPythonZipTree = R"(
import os, sys, zipfile
root, path, method = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(path, 'w', method) as z:
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), root))
        for f in files:
            z.write(os.path.join(folder, f), os.path.relpath(os.path.join(folder, f), root))
)";

TEST(ZipInterop, ArchivesOfOtherToolsUnpackToTheSameTree) {
    KALDRA_SKIP_ON_WINDOWS("zip of the host makes the archives");
    const struct {
        const char* tool;
        std::function<std::vector<std::string>(const std::string&, const std::string&)> argv;
    } producers[] = {
        {"zip deflated",
         [](const std::string& src, const std::string& zip) {
             // env -C runs zip inside src, so the stored names are relative to it.
             return std::vector<std::string>{"env", "-C", src, "zip", "-q", "-r", zip, "."};
         }},
        {"zip stored",
         [](const std::string& src, const std::string& zip) {
             return std::vector<std::string>{"env", "-C", src, "zip", "-q", "-0", "-r", zip, "."};
         }},
        {"bsdtar",
         [](const std::string& src, const std::string& zip) {
             return std::vector<std::string>{"bsdtar", "--format", "zip", "-cf",
                                             zip,      "-C",       src,   "."};
         }},
        {"python deflated",
         [](const std::string& src, const std::string& zip) {
             return std::vector<std::string>{"python3", "-c", kPythonZipTree, src, zip, "8"};
         }},
        {"python stored",
         [](const std::string& src, const std::string& zip) {
             return std::vector<std::string>{"python3", "-c", kPythonZipTree, src, zip, "0"};
         }},
    };
    const Tree tree = SampleTree();
    for (const auto& p : producers) {
        SCOPED_TRACE(p.tool);
        TempDir dir;
        WriteTree(dir / "src", tree);
        SetTreeTimes(dir / "src", tree, 1600000000);
        // Each producer's archive must unpack to the exact tree, empty folders included, with the
        // source modification time.
        ASSERT_EQ(RunProgram(p.argv(dir / "src", dir / "a.zip")), 0);
        const UnpackResult r = UnpackArchiveInto(dir / "a.zip", dir / "out");
        EXPECT_TRUE(r.Complete()) << r.failed;
        EXPECT_EQ(ReadTree(dir / "out"), tree);
        EXPECT_EQ(platform::FileModTime(dir / "out/a/b/deep.lua"), 1600000000);
    }
}

TEST(ZipInterop, OurArchivesPassOtherToolsAndUnpackTheSame) {
    KALDRA_SKIP_ON_WINDOWS("unzip of the host checks our archives");
    TempDir dir;
    Tree tree = SampleTree();
    tree["a/packed.gz"] = Pseudorandom(5000, 5);
    WriteTree(dir / "src", tree);
    SetTreeTimes(dir / "src", tree, 1600000000);
    ZipHandle w = CreateArchive(dir / "ours.zip");
    Tree files;
    for (const auto& [name, content] : tree) {
        if (name.back() != '/') {
            ASSERT_EQ(AddFile(w, name, dir / ("src/" + name)), ZipStatus::Ok) << name;
            files[name] = content;
        }
    }
    ASSERT_EQ(CloseWriter(w), ZipStatus::Ok);

    std::string out;
    EXPECT_EQ(RunProgram({"unzip", "-t", dir / "ours.zip"}, &out), 0) << out;
    EXPECT_EQ(RunProgram({"bsdtar", "-tf", dir / "ours.zip"}, &out), 0) << out;
    // testzip returns None only when every entry's CRC checks, so the exit status is 0 only then.
    EXPECT_TRUE(RunPython(
        "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
        {dir / "ours.zip"}));
    ASSERT_EQ(RunProgram({"unzip", "-q", "-o", dir / "ours.zip", "-d", dir / "byunzip"}), 0);
    Tree got = ReadTree(dir / "byunzip");
    // AddFile adds only files, so the folders unzip makes from paths are dropped before comparing;
    // erase returns the next iterator.
    for (auto it = got.begin(); it != got.end();) {
        it = it->first.back() == '/' ? got.erase(it) : std::next(it);
    }
    EXPECT_EQ(got, files);
    for (const auto& [name, content] : files) {
        // unzip must restore each file's modification time from the archive.
        EXPECT_EQ(platform::FileModTime(dir / ("byunzip/" + name)), 1600000000) << name;
    }
    // The bsdtar target folder has to exist before -C can switch into it.
    platform::CreateFolders(dir / "bybsdtar");
    ASSERT_EQ(RunProgram({"bsdtar", "-xf", dir / "ours.zip", "-C", dir / "bybsdtar"}), 0);
    got = ReadTree(dir / "bybsdtar");
    for (auto it = got.begin(); it != got.end();) {
        it = it->first.back() == '/' ? got.erase(it) : std::next(it);
    }
    EXPECT_EQ(got, files);
}

}  // namespace
}  // namespace kaldra
