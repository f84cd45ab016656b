/*
 * Builds the tree a mirror serves to the plugin client, from the manifest and the plugin source
 * folders. Publish first reads and checks names, texts, URLs, files and keys, writing nothing but
 * a missing key before that is done. It then puts each plugin file as a one-entry zip under both
 * download-line folders and writes the file lists, map checksums, catalogue, enciphered version
 * lists, client files, pages and URL settings. Afterwards it removes stale files, optionally signs
 * a manifest of the tree and writes the client's installation settings. TreeWriter rewrites a file
 * only when its bytes change and records each name put, which both RemoveStale and the signed
 * manifest read. ZipState lets an unchanged source keep its existing archive.
 */
#include "publish/Publisher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "config/InstallSettings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "publish/Manifest.h"
#include "publish/SignedManifestOut.h"
#include "publish/Signing.h"
#include "publish/ZipOut.h"
#include "refserver/AccountPaths.h"
#include "support/FileCipher.h"
#include "support/Md5.h"
#include "support/Sha256.h"

namespace kaldra::publish {
namespace {

// The client's own folder on every mirror; everything we publish lies below.
constexpr std::string_view kClientRoot = "kaldra-morvikcj";
// The two download lines (telecom, netcom) keep a full copy each.
constexpr std::string_view kLineFolders[] = {"down/dx", "down/wt"};
// A plugin with this folder name is the map plugin: its files below maps/ get a checksum list, and
// its Id fills the map URL.
constexpr std::string_view kMapFolder = "MORVIK_Map";
// Top-level folder inside a plugin whose files install beside the plugin's own interface folder
// rather than inside it.
constexpr std::string_view kOutsideFolder = "@interface";
constexpr std::string_view kScannerPackage = "beikescan-morvik.zip";
// Holds zips.txt, the manifest serial and the staging area. RemoveStale never visits it, because
// it sweeps only the line, ver and map folders.
constexpr std::string_view kStateFolder = ".publish";  // never served: dot folder

constexpr std::string_view kCrLf = "\r\n";

// ---------------------------------------------------------------------------
// Names

// A name travels unescaped in the request line, in "=" separated lists and
// into Windows folders, so only what survives all three is published.
std::optional<std::string> CheckName(const std::string& utf8, std::string& error) {
    // Bytes are checked on the UTF-8 text. Every byte of a multibyte character is 0x80 or above,
    // so such characters pass this loop, and only the GBK conversion below can refuse them.
    static constexpr std::string_view kRefused = " %?#\\/=\"<>|:*";
    // The dot test comes first, so "." and ".." can never become path parts.
    if (utf8.empty() || utf8.front() == '.' || utf8.back() == '.') {
        error = "name '" + utf8 + "' must not be empty, start or end with '.'";
        return std::nullopt;
    }
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || kRefused.find(c) != std::string_view::npos) {
            error = "name '" + utf8 + "' holds a character that cannot travel in an address" +
                    " or a list (blank % ? # \\ / = \" < > | : * or a control character)";
            return std::nullopt;
        }
    }
    // The GBK bytes are what every list line and tree path is built from; a character GBK lacks
    // makes the name fail here.
    auto gbk = platform::TryUtf8ToGbk(utf8);
    if (!gbk) {
        error = "name '" + utf8 + "' cannot be written in GBK";
        return std::nullopt;
    }
    return gbk;
}

// Catalogue and notes texts: GBK, and no character that would shift a field.
std::optional<std::string> CheckText(const std::string& utf8, std::string_view what,
                                     bool allowEquals, std::string& error) {
    // A line break would split a catalogue line in two. Every call in this file passes allowEquals
    // as false, since '=' separates catalogue fields.
    if (utf8.find_first_of("\r\n") != std::string::npos ||
        (!allowEquals && utf8.find('=') != std::string::npos)) {
        error = std::string(what) + " '" + utf8 + "' must not hold '=' or a line break";
        return std::nullopt;
    }
    auto gbk = platform::TryUtf8ToGbk(utf8);
    if (!gbk) {
        error = std::string(what) + " '" + utf8 + "' cannot be written in GBK";
        return std::nullopt;
    }
    return gbk;
}

struct BaseUrl {
    std::string url;   // http://host[:port][/prefix], no trailing "/"
    std::string host;  // host[:port]
    std::string hostOnly;
};

std::optional<BaseUrl> CheckBaseUrl(std::string url, std::string_view what, std::string& error) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    constexpr std::string_view kScheme = "http://";
    if (url.rfind(kScheme, 0) != 0 || url.size() == kScheme.size() ||
        url.find_first_of(" %?#\\\"") != std::string::npos) {
        error = std::string(what) + " must be http://host[:port][/path] without blanks, '%', " +
                "'?' or '#', not '" + url + "'";
        return std::nullopt;
    }
    BaseUrl base;
    base.url = url;
    const std::string rest = url.substr(kScheme.size());
    base.host = rest.substr(0, rest.find('/'));
    base.hostOnly = base.host.substr(0, base.host.find(':'));
    return base;
}

// Joins with CR LF and adds no break after the last line: one line "a" gives "a", and an empty
// list gives "". The catalogue adds its own final CR LF.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size()) {
            out += kCrLf;
        }
    }
    return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i ? std::string(separator) : std::string()) + parts[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// What one plugin publishes

struct PublishedFile {
    std::string installed;  // where it unpacks to, below interface ("/", GBK)
    std::string line;       // the file list line (GBK)
    std::string treeName;   // below a download line folder (GBK bytes)
    std::string entryName;  // the single entry of its zip (GBK)
    std::string source;     // local path of the source file
};

// sourceBytes sums all source file sizes for the default catalogue Size. maps holds only the map
// plugin's files below maps/.
struct PluginFiles {
    std::vector<PublishedFile> files;
    std::uint64_t sourceBytes = 0;
    std::vector<std::pair<std::string, std::string>> maps;  // bare name (GBK), source path
};

// Files below folder, as relative parts, sorted by their bytes. Dot entries
// are left out: the server never serves them.
bool ListSourceFiles(const std::string& folder, std::vector<std::string> prefix,
                     std::vector<std::vector<std::string>>& out, std::vector<std::string>& skipped,
                     std::string& error) {
    // Recurses with prefix carrying the parts so far. Each level is sorted by name, so files come
    // out in byte order, and a folder's contents take that folder's place.
    const auto entries = platform::ListDirectory(folder);
    if (!entries) {
        error = "cannot read the folder " + folder;
        return false;
    }
    std::vector<platform::DirEntry> sorted = *entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& entry : sorted) {
        const std::string path = platform::JoinPath(folder, entry.name);
        // A dot-named folder is skipped whole: nothing below it is listed, and only the folder
        // itself is reported.
        if (entry.name.front() == '.') {
            skipped.push_back(path);
            continue;
        }
        std::vector<std::string> parts = prefix;
        parts.push_back(entry.name);
        if (entry.isFolder) {
            if (!ListSourceFiles(path, parts, out, skipped, error)) {
                return false;
            }
        } else {
            out.push_back(std::move(parts));
        }
    }
    return true;
}

// Turns each source file into its list line, zip name, zip entry and installed path, with every
// part passed through CheckName. For plugin Foo with Id 5, "a.lua" gives line "a.lua.zip", tree
// name "5/Foo/a.lua.zip", entry "a.lua" and installed "Foo/a.lua". "sub/b.lua" gives line
// "\sub\b.lua.zip", tree name "5/Foo/sub/b.lua.zip", entry "b.lua" and installed "Foo/sub/b.lua".
std::optional<PluginFiles> CollectPlugin(const std::string& pluginFolder, const PluginEntry& entry,
                                         const std::string& folderGbk, PublishReport& report,
                                         std::string& error) {
    std::vector<std::vector<std::string>> relative;
    std::vector<std::string> skipped;
    if (!ListSourceFiles(pluginFolder, {}, relative, skipped, error)) {
        return std::nullopt;
    }
    for (const auto& s : skipped) {
        report.warnings.push_back("left out (dot name): " + s);
    }
    // A plugin with no files, or only dot-named ones, is an error rather than an empty list.
    if (relative.empty()) {
        error = "plugin " + entry.folder + " has no files in " + pluginFolder;
        return std::nullopt;
    }
    PluginFiles plugin;
    const std::string id = std::to_string(entry.id);
    std::set<std::string> mapNames;
    bool filesBesideMaps = false;
    for (const auto& parts : relative) {
        std::vector<std::string> gbk;
        for (const auto& part : parts) {
            auto name = CheckName(part, error);
            if (!name) {
                error = "plugin " + entry.folder + ": " + error;
                return std::nullopt;
            }
            gbk.push_back(*name);
        }
        PublishedFile file;
        file.source = platform::JoinPath(pluginFolder, Join(parts, "/"));
        // Under Id 5, "@interface/Bar/c.lua" gives line "..\Bar\c.lua.zip" and tree name
        // "5/Bar\c.lua.zip", with the backslash kept in the name. Its entry and installed path are
        // both "Bar/c.lua".
        if (parts.front() == kOutsideFolder) {
            // Belongs to another folder of interface: a "..\" line, fetched
            // from below the plugin's number with its backslashes kept.
            if (parts.size() < 2) {
                // A plain file named @interface at the plugin's top has no target below it, so it
                // is left out without a warning.
                continue;
            }
            const std::vector<std::string> rest(gbk.begin() + 1, gbk.end());
            file.line = "..\\" + Join(rest, "\\") + ".zip";
            file.treeName = id + "/" + Join(rest, "\\") + ".zip";
            file.entryName = Join(rest, "/");
            file.installed = file.entryName;
        } else if (parts.size() == 1) {
            file.line = gbk[0] + ".zip";
            file.treeName = id + "/" + folderGbk + "/" + gbk[0] + ".zip";
            file.entryName = gbk[0];
            file.installed = folderGbk + "/" + gbk[0];
        } else {
            file.line = "\\" + Join(gbk, "\\") + ".zip";
            file.treeName = id + "/" + folderGbk + "/" + Join(gbk, "/") + ".zip";
            file.entryName = gbk.back();
            file.installed = folderGbk + "/" + Join(gbk, "/");
        }
        if (entry.folder == kMapFolder) {
            if (parts.size() >= 2 && parts.front() == "maps") {
                // Maps are told apart by the GBK bytes of their last part, so maps/a/x and
                // maps/b/x clash.
                if (!mapNames.insert(gbk.back()).second) {
                    error = "map name " + parts.back() +
                            " appears twice below maps/: the client tells maps apart by name";
                    return std::nullopt;
                }
                plugin.maps.emplace_back(gbk.back(), file.source);
            } else {
                filesBesideMaps = true;
            }
        }
        // A size that cannot be read counts as zero, which only lowers the catalogue's default
        // size.
        plugin.sourceBytes += platform::FileSize(file.source).value_or(0);
        plugin.files.push_back(std::move(file));
    }
    if (filesBesideMaps) {
        report.warnings.push_back(
            std::string(kMapFolder) +
            ": files outside maps/ are fetched only on the first installation; later updates "
            "fetch only the maps whose checksums changed");
    }
    return plugin;
}

// ---------------------------------------------------------------------------
// Writing the tree: a file is replaced only when its bytes change, so
// unchanged files keep their time and the client finds them current.

class TreeWriter {
public:
    // Every Put or PutFile adds rel to m_expected, even when nothing is written. RemoveStale and
    // the signed manifest both read that set, so a file survives only if this run put it.
    TreeWriter(std::string root, PublishReport& report)
        : m_root(std::move(root)), m_report(report) {}

    std::string PathOf(const std::string& rel) const { return platform::JoinPath(m_root, rel); }

    bool Put(const std::string& rel, std::string_view bytes) {
        m_expected.insert(rel);
        const std::string path = PathOf(rel);
        // The whole old file is read and compared; a missing or unreadable one is simply written.
        if (const auto old = platform::ReadWholeFile(path); old && *old == bytes) {
            ++m_report.unchanged;
            return true;
        }
        if (!platform::CreateFolders(platform::ParentFolderOf(path)) ||
            !platform::WriteFileAtomically(path, bytes)) {
            return false;
        }
        m_report.written.push_back(rel);
        return true;
    }

    bool PutFile(const std::string& rel, const std::string& source) {
        m_expected.insert(rel);
        const std::string path = PathOf(rel);
        // Compares the MD5 of both files. When the source is the destination itself, the digests
        // match and the file only counts as unchanged. PutZip and the scanner signing rely on this
        // to mark a file expected without copying it.
        if (platform::FileExists(path) && Md5FileHex(path) == Md5FileHex(source)) {
            ++m_report.unchanged;
            return true;
        }
        if (!platform::CreateFolders(platform::ParentFolderOf(path)) ||
            !platform::CopyFileTo(source, path)) {
            return false;
        }
        m_report.written.push_back(rel);
        return true;
    }

    // Deletes every file below the folder rel that this run did not put.
    void RemoveStale(const std::string& rel) {
        // Errors go to ec instead of throwing. A folder that does not exist leaves nothing to
        // remove.
        std::error_code ec;
        const std::filesystem::path base(PathOf(rel));
        if (!std::filesystem::is_directory(base, ec)) {
            return;
        }
        std::vector<std::filesystem::path> stale;
        std::vector<std::filesystem::path> folders;
        for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec)) {
                folders.push_back(it->path());
                continue;
            }
            // The name is rebuilt as rel plus the generic relative path, so it matches the strings
            // Put and PutFile recorded.
            const std::string name =
                rel + "/" + std::filesystem::relative(it->path(), base, ec).generic_string();
            if (!m_expected.count(name)) {
                stale.push_back(it->path());
                m_report.removed.push_back(name);
            }
        }
        // Files are deleted after the walk, not during it, so the iterator never walks a tree that
        // changes under it.
        for (const auto& path : stale) {
            platform::DeleteFileAt(path.string());
        }
        // Deepest first, so emptied parents go too.
        std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
            // Longer native paths sort first, and a child's path is always longer than its
            // parent's. A folder emptied by removing its children is therefore checked after them.
            return a.native().size() > b.native().size();
        });
        for (const auto& folder : folders) {
            if (std::filesystem::is_empty(folder, ec)) {
                platform::RemoveEmptyFolder(folder.string());
            }
        }
    }

    // Every tree-relative name this run put.
    const std::set<std::string>& Expected() const { return m_expected; }

private:
    std::string m_root;
    PublishReport& m_report;
    std::set<std::string> m_expected;
};

// Which zips were made from which source bytes, so an unchanged source keeps
// its archive (zip headers carry times, a rebuilt archive would differ).
class ZipState {
public:
    // Each line reads "key TAB source digest TAB zip digest"; lines with fewer than two tabs are
    // ignored, and a missing file gives an empty state. Find reads the previous run, Record fills
    // m_next, and Save writes only m_next, so keys not recorded this run drop out.
    explicit ZipState(std::string file) : m_file(std::move(file)) {
        const auto text = platform::ReadWholeFile(m_file);
        std::istringstream in(text.value_or(""));
        std::string line;
        while (std::getline(in, line)) {
            const auto a = line.find('\t');
            const auto b = line.find('\t', a == std::string::npos ? a : a + 1);
            if (a != std::string::npos && b != std::string::npos) {
                m_entries[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
            }
        }
    }

    // The zip digest recorded for key when it was made from sourceDigest.
    std::optional<std::string> Find(const std::string& key, const std::string& sourceDigest) const {
        const auto it = m_entries.find(key);
        // A changed source digest misses, which forces the archive to be rebuilt.
        if (it == m_entries.end() || it->second.first != sourceDigest) {
            return std::nullopt;
        }
        return it->second.second;
    }
    void Record(const std::string& key, const std::string& sourceDigest,
                const std::string& zipDigest) {
        m_next[key] = {sourceDigest, zipDigest};
    }
    bool Save() const {
        std::string text;
        for (const auto& [key, value] : m_next) {
            text += key + "\t" + value.first + "\t" + value.second + "\n";
        }
        return platform::WriteFileAtomically(m_file, text);
    }

private:
    std::string m_file;
    std::map<std::string, std::pair<std::string, std::string>> m_entries;
    std::map<std::string, std::pair<std::string, std::string>> m_next;
};

// Puts one zip into every given place, reusing the archive already there
// when its source has not changed.
bool PutZip(TreeWriter& tree, ZipState& state, const std::string& stagingFolder,
            const std::string& key, const std::vector<std::string>& places,
            const std::vector<std::pair<std::string, std::string>>& entries,
            const std::string& sourceDigest, std::string& error) {
    // Reuse needs the recorded zip digest to match the file at every place. If any copy differs,
    // the archive is rebuilt and written to all places.
    if (const auto zipDigest = state.Find(key, sourceDigest)) {
        bool allCurrent = true;
        for (const auto& place : places) {
            allCurrent = allCurrent && Md5FileHex(tree.PathOf(place)) == *zipDigest;
        }
        if (allCurrent) {
            for (const auto& place : places) {
                // Putting a file onto itself only marks it expected and counts it unchanged.
                tree.PutFile(place, tree.PathOf(place));
            }
            state.Record(key, sourceDigest, *zipDigest);
            return true;
        }
    }
    // One staging name serves every archive: it is built, copied to each place, then deleted
    // before the next. PutFile compares by digest, so a rebuilt archive identical to a served one
    // still counts as unchanged.
    const std::string staged = platform::JoinPath(stagingFolder, "next.zip");
    if (!WriteZip(staged, entries)) {
        error = "cannot build the archive for " + key;
        return false;
    }
    for (const auto& place : places) {
        if (!tree.PutFile(place, staged)) {
            error = "cannot write " + tree.PathOf(place);
            return false;
        }
    }
    // Records the digest of the archive just copied to the places, which the next run compares the
    // served copies with.
    state.Record(key, sourceDigest, Md5FileHex(staged));
    platform::DeleteFileAt(staged);
    return true;
}

// Title and body are inserted as given, with no escaping.
std::string Page(std::string_view title, std::string_view body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head>\n<body><h1>" + std::string(title) + "</h1><p>" + std::string(body) +
           "</p></body></html>\n";
}

// On failure returns an empty string and sets error. Callers test error, not the text, because an
// empty file is valid.
std::string ReadTextAsGbk(const std::string& path, std::string_view what, std::string& error) {
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        error = "cannot read the " + std::string(what) + " file " + path;
        return {};
    }
    std::string body = *text;
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) {
        body.erase(0, 3);
    }
    // CR LF lines, as the client's readers expect.
    std::string crlf;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A lone LF becomes CR LF, while an existing CR LF stays as it is: "a\nb\r\nc" becomes
        // "a\r\nb\r\nc".
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) {
            crlf += '\r';
        }
        crlf += body[i];
    }
    auto gbk = platform::TryUtf8ToGbk(crlf);
    if (!gbk) {
        error = "the " + std::string(what) + " file " + path + " is not UTF-8 text fit for GBK";
        return {};
    }
    return *gbk;
}

}  // namespace

// Returns false with error set at the first problem. A failure in step 2 stops at once, leaving
// files already put in place and the zip state unsaved.
bool Publish(const PublishOptions& options, PublishReport& report, std::string& error) {
    // 1. Read and check everything; nothing is written before this is done.
    auto manifest = LoadManifest(options.manifestPath, error);
    if (!manifest) {
        return false;
    }
    // Empty names and names starting with '/' pass through unchanged; all others are taken
    // relative to the manifest's folder.
    auto relativeToManifest = [&](const std::string& name) {
        return name.empty() || name.front() == '/' ? name
                                                   : platform::JoinPath(manifest->folder, name);
    };
    // Options override the manifest. An empty mirror falls back to the base URL, so both mirror
    // settings may point at one host.
    const auto base = CheckBaseUrl(options.baseUrl.empty() ? manifest->baseUrl : options.baseUrl,
                                   "the base URL", error);
    if (!base) {
        return false;
    }
    std::string mirrorText =
        options.mirrorBaseUrl.empty() ? manifest->mirrorBaseUrl : options.mirrorBaseUrl;
    const auto mirror =
        CheckBaseUrl(mirrorText.empty() ? base->url : mirrorText, "the mirror base URL", error);
    if (!mirror) {
        return false;
    }
    if (manifest->listKey.empty() || manifest->listKey.size() > 56) {
        error = "the list key must have 1 to 56 bytes";
        return false;
    }
    const std::string sourceFolder = options.sourceFolder.empty()
                                         ? platform::JoinPath(manifest->folder, "plugins")
                                         : options.sourceFolder;
    if (options.outFolder.empty() || options.keyFile.empty()) {
        error = "an output folder and a key file are needed";
        return false;
    }

    std::set<std::int32_t> ids;
    // The common list always exists, and each partner gets a list of its own. Every verlist file
    // is therefore written, even one holding no plugins.
    std::set<int> lists{kCommonList};
    lists.insert(manifest->partners.begin(), manifest->partners.end());
    std::vector<std::string> catalogue;
    std::map<int, std::vector<std::string>> versionLists;
    for (int list : lists) {
        versionLists[list];
    }
    struct Prepared {
        const PluginEntry* entry;
        std::string folderGbk;
        PluginFiles files;
    };
    std::vector<Prepared> plugins;
    for (const PluginEntry& entry : manifest->plugins) {
        // The Id is the folder number below each download line and the first field of a version
        // list line, so no two plugins may share one.
        if (!ids.insert(entry.id).second) {
            error = "plugin " + entry.folder + ": Id " + std::to_string(entry.id) + " is taken";
            return false;
        }
        if (!lists.count(entry.list)) {
            error = "plugin " + entry.folder + ": List " + std::to_string(entry.list) +
                    " is neither 9 nor one of the Partners";
            return false;
        }
        auto folderGbk = CheckName(entry.folder, error);
        if (!folderGbk) {
            return false;
        }
        if (entry.folder == kOutsideFolder) {
            error = "a plugin cannot be called " + std::string(kOutsideFolder);
            return false;
        }
        auto files = CollectPlugin(platform::JoinPath(sourceFolder, entry.folder), entry,
                                   *folderGbk, report, error);
        if (!files) {
            return false;
        }
        if (entry.name.empty()) {
            if (!entry.size.empty() || !entry.description.empty()) {
                error = "plugin " + entry.folder + ": Size and Description need a Name";
                return false;
            }
            // A plugin without a Name gets a catalogue line holding only its folder.
            catalogue.push_back(*folderGbk);  // the main interface plugin
        } else {
            std::string size = entry.size;
            if (size.empty()) {
                // Size defaults to the source bytes rounded up to whole KB: 1500 bytes gives
                // (1500+1023)/1024 = 2, so "2KB".
                size = std::to_string((files->sourceBytes + 1023) / 1024) + "KB";
            }
            const auto name = CheckText(entry.name, "Name", false, error);
            // The checks are chained so error keeps the first failing field's reason. A failure at
            // any step leaves description empty, and one message covers all three.
            const auto sizeGbk = name ? CheckText(size, "Size", false, error) : std::nullopt;
            // The description is the fourth field: an "=" in it would move
            // the default selection.
            const auto description =
                sizeGbk ? CheckText(entry.description, "Description", false, error) : std::nullopt;
            if (!description) {
                error = "plugin " + entry.folder + ": " + error;
                return false;
            }
            // Catalogue line folder=name=size=description=default, for example "Foo=Bags=2KB=Sorts
            // bags=1".
            catalogue.push_back(*folderGbk + "=" + *name + "=" + *sizeGbk + "=" + *description +
                                "=" + std::to_string(entry.defaultSelected));
        }
        // Version list line id=folder=version, with "+" when forced: Id 5, folder Foo, Version 3
        // and Forced 1 give "5=Foo=3+".
        versionLists[entry.list].push_back(std::to_string(entry.id) + "=" + *folderGbk + "=" +
                                           std::to_string(entry.version) +
                                           (entry.forced ? "+" : ""));
        plugins.push_back({&entry, *folderGbk, std::move(*files)});
    }

    std::string notes;
    if (!manifest->notesFile.empty()) {
        notes = ReadTextAsGbk(relativeToManifest(manifest->notesFile), "notes", error);
        if (!error.empty()) {
            return false;
        }
    }
    std::string licence;
    if (!manifest->licenceFile.empty()) {
        licence = ReadTextAsGbk(relativeToManifest(manifest->licenceFile), "licence", error);
        if (!error.empty()) {
            return false;
        }
    }
    std::vector<std::pair<std::string, std::string>> scannerEntries;
    std::string scannerDigest;
    if (!manifest->scannerFolder.empty()) {
        const std::string folder = relativeToManifest(manifest->scannerFolder);
        const auto entries = platform::ListDirectory(folder);
        if (!entries) {
            error = "cannot read the scanner folder " + folder;
            return false;
        }
        std::vector<platform::DirEntry> sorted = *entries;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& entry : sorted) {
            // Only top-level files go into the scanner package; subfolders and dot names are
            // ignored.
            if (entry.isFolder || entry.name.front() == '.') {
                continue;
            }
            auto name = CheckName(entry.name, error);
            if (!name) {
                return false;
            }
            const std::string path = platform::JoinPath(folder, entry.name);
            scannerEntries.emplace_back(*name, path);
            // The combined digest covers each name and its file's MD5 in sorted order. Renaming,
            // adding or changing a file changes it, which forces a rebuilt package.
            scannerDigest += *name + ":" + Md5FileHex(path) + ";";
        }
        if (scannerEntries.empty()) {
            error = "the scanner folder " + folder + " holds no files";
            return false;
        }
        scannerDigest = Md5Hex(scannerDigest);
    }
    // Only existence is checked here; both files are copied in step 2.
    for (const std::string* program : {&manifest->updateProgram, &manifest->clientPackage}) {
        if (!program->empty() && !platform::FileExists(relativeToManifest(*program))) {
            error = "cannot find " + relativeToManifest(*program);
            return false;
        }
    }

    // Per the usage text, a missing key file is created here together with its .pub.
    const auto key = LoadOrCreateSigningKey(options.keyFile, error);
    if (!key) {
        return false;
    }
    report.publicKeyHex = ToHex(key->publicKey);
    report.keyCreated = key->created;
    std::optional<SigningKey> manifestKey;
    if (!options.manifestKeyFile.empty()) {
        manifestKey = LoadOrCreateSigningKey(options.manifestKeyFile, error);
        if (!manifestKey) {
            return false;
        }
        report.manifestPublicKeyHex = ToHex(manifestKey->publicKey);
        report.manifestKeyCreated = manifestKey->created;
    }
    // Checked even without a manifest key, so a zero or negative lifetime is refused in every run.
    if (options.manifestLifetimeSeconds <= 0) {
        error = "the manifest's lifetime must be above zero";
        return false;
    }

    // 2. Write the tree.
    const std::string out = options.outFolder;
    const std::string stateFolder = platform::JoinPath(out, kStateFolder);
    const std::string staging = platform::JoinPath(stateFolder, "staging");
    // The staging folder lies inside the state folder within the output, and CreateFolders makes
    // the whole path.
    if (!platform::CreateFolders(staging)) {
        error = "cannot create " + staging;
        return false;
    }
    TreeWriter tree(out, report);
    ZipState state(platform::JoinPath(stateFolder, "zips.txt"));
    const std::string root(kClientRoot);
    auto fail = [&](const std::string& what) {
        error = "cannot write " + what;
        return false;
    };

    // Plugin files, their lists, and the map checksums.
    std::int32_t mapId = 0;
    ManifestInput signedInput;
    for (const Prepared& plugin : plugins) {
        std::vector<std::string> lines;
        // One signed-manifest entry per plugin, in manifest order. unpacked records each source's
        // installed path, size and SHA-256 under the file's tree name, and is filled only when a
        // manifest key is set.
        signedInput.plugins.push_back({plugin.entry->id, plugin.entry->version, plugin.folderGbk});
        for (const PublishedFile& file : plugin.files.files) {
            lines.push_back(file.line);
            if (manifestKey) {
                const auto digest = Sha256File(file.source);
                if (!digest) {
                    return fail("the manifest entry of " + file.source);
                }
                signedInput.unpacked[file.treeName].push_back(
                    {file.installed, digest->size, digest->sha256, {}});
            }
            // The same tree name is placed below each line folder, so one archive lands at
            // root/down/dx/5/Foo/a.lua.zip and at root/down/wt/5/Foo/a.lua.zip.
            std::vector<std::string> places;
            for (const auto line : kLineFolders) {
                places.push_back(root + "/" + std::string(line) + "/" + file.treeName);
            }
            if (!PutZip(tree, state, staging, file.treeName, places,
                        {{file.entryName, file.source}}, Md5FileHex(file.source), error)) {
                return false;
            }
        }
        // The plugin's file list, such as "5/Foo/Foo.txt", holds its lines in source order, one
        // per zip.
        const std::string listName = std::to_string(plugin.entry->id) + "/" + plugin.folderGbk +
                                     "/" + plugin.folderGbk + ".txt";
        for (const auto line : kLineFolders) {
            if (!tree.Put(root + "/" + std::string(line) + "/" + listName, JoinLines(lines))) {
                return fail(listName);
            }
        }
        if (plugin.entry->folder == kMapFolder) {
            mapId = plugin.entry->id;
            std::vector<std::string> sums;
            for (const auto& [name, source] : plugin.files.maps) {
                sums.push_back(name + "=" + Md5FileHex(source));
            }
            // Lines read name=MD5 of each source map. mapId stays 0 when no plugin uses the map
            // folder name, and then no checksum file is written.
            const std::string rel = root + "/map/" + std::to_string(mapId) + "/KaldramapMd5.txt";
            if (!tree.Put(rel, JoinLines(sums))) {
                return fail(rel);
            }
        }
    }

    // Catalogue and the enciphered version lists.
    if (!tree.Put(root + "/plugInfo.txt", JoinLines(catalogue) + std::string(kCrLf))) {
        return fail("plugInfo.txt");
    }
    // Each list is written plain into staging, enciphered with the list key and copied into ver.
    // Both staging files are deleted after each list, so the next one starts fresh.
    for (const auto& [list, lines] : versionLists) {
        const std::string plain = platform::JoinPath(staging, "list.txt");
        const std::string ciphered = platform::JoinPath(staging, "list.dat");
        std::string text;
        for (const auto& line : lines) {
            text += line + std::string(kCrLf);
        }
        if (!platform::WriteFileAtomically(plain, text) ||
            !EncryptFile(plain, ciphered, manifest->listKey)) {
            return fail("the version list " + std::to_string(list));
        }
        const std::string rel = root + "/ver/verlist" + std::to_string(list) + ".dat";
        if (!tree.PutFile(rel, ciphered)) {
            return fail(rel);
        }
        platform::DeleteFileAt(plain);
        platform::DeleteFileAt(ciphered);
    }

    // Notes, client version file, signed programs, scanner package, pages.
    if (!tree.Put(root + "/downInfo.txt", notes)) {
        return fail("downInfo.txt");
    }
    // With the default build and a forced update this gives "Version=3253+" followed by CR LF.
    const std::string version = "Version=" + std::to_string(manifest->clientBuild) +
                                (manifest->clientUpdateForced ? "+" : "") + std::string(kCrLf);
    if (!tree.Put(root + "/soft/version.txt", version)) {
        return fail("soft/version.txt");
    }
    // Signs the bytes read from source and writes the detached signature as rel.sig beside the
    // copy.
    auto putSigned = [&](const std::string& rel, const std::string& source) {
        const auto bytes = platform::ReadWholeFile(source);
        // The scanner package is signed where it already lies.
        const bool inPlace = source == tree.PathOf(rel);
        return bytes && (inPlace || tree.PutFile(rel, source)) &&
               tree.Put(rel + ".sig", SignDetached(*key, *bytes));
    };
    if (!manifest->updateProgram.empty() &&
        !putSigned(root + "/soft/update.exe", relativeToManifest(manifest->updateProgram))) {
        return fail("soft/update.exe");
    }
    // The client package is copied without a signature.
    if (!manifest->clientPackage.empty() &&
        !tree.PutFile(root + "/soft/MorvikCj_p.exe", relativeToManifest(manifest->clientPackage))) {
        return fail("soft/MorvikCj_p.exe");
    }
    const std::string scannerRel = root + "/beike/" + std::string(kScannerPackage);
    // Built through PutZip under the key "beike", so an unchanged scanner folder keeps its
    // archive; the archive is then signed where it lies.
    if (!scannerEntries.empty()) {
        if (!PutZip(tree, state, staging, "beike", {scannerRel}, scannerEntries, scannerDigest,
                    error)) {
            return false;
        }
        if (!putSigned(scannerRel, tree.PathOf(scannerRel))) {
            return fail(scannerRel + ".sig");
        }
    }
    // Written even when empty, like the notes, so XIEYI_URL always resolves.
    if (!tree.Put(root + "/beike/xieyi.txt", licence)) {
        return fail("beike/xieyi.txt");
    }
    const struct {
        const char* file;
        const char* title;
        const char* body;
    } pages[] = {
        {"index.html", "Kaldra插件主页", "KaldraMorvik插件更新客户端的主页。"},
        {"info.html", "游戏资讯", "Kaldra的最新游戏资讯。"},
        {"forum.html", "玩家论坛", "与其他玩家交流插件的使用心得。"},
        {"help.html", "使用帮助", "选择需要的插件，点击“更新插件”即可。"},
        {"noweb.html", "KaldraMorvik", "暂无内容。"},
        {"ad.html", "插件推荐", "本周推荐：背包整理、伤害统计。"},
    };
    for (const auto& page : pages) {
        if (!tree.Put(root + "/web/" + page.file, Page(page.title, page.body))) {
            return fail(page.file);
        }
    }

    // The remote settings, in the order the client reads them.
    const std::string b = base->url + "/" + root;
    const std::string m = mirror->url + "/" + root;
    const std::vector<std::pair<std::string, std::string>> urlInfo = {
        {"DOWNLOAD_TEXT", b + "/downInfo.txt"},
        {"UPDATE_URL", b + "/soft/update.exe"},
        {"SOFT_DOWNLOAD_URL", b + "/soft/MorvikCj_p.exe"},
        {"SOFT_VERSION", b + "/soft/version.txt"},
        {"PLUGINFO_URL", b + "/plugInfo.txt"},
        {"PLUGINFO_URL_1", m + "/plugInfo.txt"},
        // Patterns end in "/": the client appends the folder for the list
        // and "/" + folder for the files.
        {"DOWNLOAD_URL_2", b + "/down/dx/%d/"},
        {"DOWNLOAD_URL_2_1", m + "/down/wt/%d/"},
        {"DOWNLOAD_URL_3", b + "/down/wt/%d/"},
        {"DOWNLOAD_URL_3_1", m + "/down/dx/%d/"},
        {"VERSION_URL", b + "/ver/verlist%d.dat"},
        {"HOME_URL", b + "/web/index.html"},
        {"INFORMATION_URL", b + "/web/info.html?partner=%d"},
        {"FORUM_URL", b + "/web/forum.html?partner=%d"},
        {"HELP_URL", b + "/web/help.html?partner=%d"},
        {"NO_WEB", b + "/web/noweb.html"},
        {"AD_WEB", b + "/web/ad.html?partner=%d"},
        {"PLUG_HOME_WEB", b + "/web/index.html"},
        {"KALDRAMAP_FILES_MD5", b + "/map/%d/KaldramapMd5.txt"},
        {"MORVIKBK_DOWNLOAD_URL", b + "/beike/" + std::string(kScannerPackage)},
        {"MORVIKBKNAME", std::string(kScannerPackage)},
        {"XIEYI_URL", b + "/beike/xieyi.txt"},
        {"MORVIKBK_VERSION", "1"},
        {"MYMACRO_BIZ_BUILD_DOMAIN", base->host},
        {"URL_USER_LOGIN", std::string(refserver::kLoginPath)},
        {"URL_DATA_POST", std::string(refserver::kDataPath)},
        {"URL_USER_REGISTER", base->url + std::string(refserver::kRegisterPath)},
    };
    std::string urlText = "[URLInfo]\r\n";
    for (const auto& [name, value] : urlInfo) {
        // Each value may hold at most 503 characters, leaving 8 of the 511 for a number
        // substituted for %d.
        if (value.size() > 511 - 8) {  // room for a formatted number
            error = name + " would not fit the client's 511-character slot: " + value;
            return false;
        }
        urlText += name + "=" + value + "\r\n";
    }
    if (!tree.Put(root + "/inf/URLInfo.dat", urlText)) {
        return fail("inf/URLInfo.dat");
    }

    // What is no longer published goes.
    for (const auto line : kLineFolders) {
        tree.RemoveStale(root + "/" + std::string(line));
    }
    tree.RemoveStale(root + "/ver");
    tree.RemoveStale(root + "/map");

    // The signed manifest of everything above, beside the remote settings.
    if (manifestKey) {
        const std::string manifestRel = root + "/inf/" + std::string(kManifestFileName);
        const std::string signatureRel = root + "/inf/" + std::string(kManifestSignatureName);
        const std::string serialState = platform::JoinPath(stateFolder, "manifest-serial");
        signedInput.treeRoot = out;
        signedInput.clientRoot = root;
        for (const auto line : kLineFolders) {
            signedInput.lineFolders.emplace_back(line);
        }
        signedInput.treeFiles = tree.Expected();
        signedInput.leftOut = {manifestRel, signatureRel};
        // options.now of 0 means the current time.
        signedInput.now = options.now != 0 ? options.now : platform::CurrentUnixTime();
        signedInput.lifetimeSeconds = options.manifestLifetimeSeconds;
        const auto stateText = platform::ReadWholeFile(serialState).value_or("0");
        // Takes the larger of the served manifest's serial and the saved one, so losing either
        // source does not make the serial go back.
        signedInput.previousSerial =
            std::max<std::uint64_t>(SerialOfManifestFile(tree.PathOf(manifestRel)),
                                    std::strtoull(stateText.c_str(), nullptr, 10));
        const auto built = BuildSignedManifest(signedInput, *manifestKey, error);
        if (!built) {
            return false;
        }
        // The signature first: a client between the two writes sees a
        // mismatch and refuses, never an unsigned new manifest.
        if (!tree.Put(signatureRel, built->signature) || !tree.Put(manifestRel, built->text) ||
            !platform::WriteFileAtomically(serialState, std::to_string(built->serial))) {
            return fail(manifestRel);
        }
        report.manifestSerial = built->serial;
        report.manifestExpires = built->expires;
    }
    // The zip state is saved only once the tree is complete, so a failed run keeps the previous
    // state file.
    if (!state.Save()) {
        return fail("the publisher state in " + stateFolder);
    }
    // Every staged file was deleted after use, so this removes the now empty staging folder.
    platform::RemoveEmptyFolder(staging);

    // 3. The client's installation settings for this deployment.
    if (!options.installSetPath.empty()) {
        const std::string& file = options.installSetPath;
        const std::string section(install::kSection);
        const std::pair<std::string_view, std::string> values[] = {
            {install::kMirrorUrl1, b + "/inf/URLInfo.dat"},
            {install::kMirrorUrl2, m + "/inf/URLInfo.dat"},
            {install::kPluginListKey, manifest->listKey},
            {install::kSavedPasswordKey, manifest->savedPasswordKey},
            {install::kUpdateSigningKey, report.publicKeyHex},
            {install::kProbeTelecom1, base->hostOnly},
            {install::kProbeTelecom2, base->hostOnly},
            {install::kProbeNetcom1, mirror->hostOnly},
            {install::kProbeNetcom2, mirror->hostOnly},
            {install::kScannerPackageUrl, b + "/beike/" + std::string(kScannerPackage)},
        };
        // Each value goes into the installation section of the given file. The two mirror URLs
        // point at URLInfo.dat under b and m, and the probes get the bare host names.
        platform::CreateFolders(platform::ParentFolderOf(file));
        for (const auto& [name, value] : values) {
            if (!platform::WritePrivateProfileString(section, name, value, file)) {
                return fail(file);
            }
        }
        // The manifest public key is written only when a manifest was signed in this run.
        if (manifestKey &&
            !platform::WritePrivateProfileString(section, install::kManifestPublicKey,
                                                 report.manifestPublicKeyHex, file)) {
            return fail(file);
        }
    }
    return true;
}

}  // namespace kaldra::publish
