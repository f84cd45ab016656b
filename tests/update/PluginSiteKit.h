#pragma once
// A maker's site built by the test and served by real nginx or a fake
// fetcher: remote settings, catalogue, enciphered version lists, per-plugin
// file lists, zipped files and update notes, laid out as the publisher lays
// them out. The client's installation settings point at it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/FileCipher.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/fakes/FakeFetcher.h"
#include "update/DownloadItems.h"

namespace kaldra::test {

inline constexpr std::string_view kSiteKey = "tolvanir";

// While the file ".slow" lies in the site, nginx sends slowly, so a test can
// act while a download is surely unfinished.
inline const std::string kSlowSwitch =
    "    if (-f $document_root/.slow) { set $limit_rate 16k; }\n";

struct SiteFile {
    std::string line;     // the list line (GBK)
    std::string content;  // the file as it ends up in the game folder
    bool onFirst = true;  // served on the first download line
    bool onSecond = true;
};

struct SitePlugin {
    int id = 0;
    std::string folder;
    int version = 0;
    bool forced = false;
    std::string name;  // catalogue name (UTF-8)
    std::vector<SiteFile> files;
};

// Where a line's file lands below interface (local path) and where it lies
// on the site below a line's base, and the zip entry name (GBK).
struct FilePlaces {
    std::string installed;
    std::string served;
    std::string entry;
};

inline FilePlaces PlacesOf(const SitePlugin& plugin, const SiteFile& file) {
    FilePlaces out;
    const std::string stem = StemOfLine(file.line);
    const auto slashes = [](std::string text) {
        for (char& c : text) {
            if (c == '\\') {
                c = '/';
            }
        }
        return text;
    };
    switch (FormOfLine(file.line)) {
        case LineForm::OutsidePlugin: {
            const std::size_t cut = file.line.find('\\');
            // The publisher keeps the backslashes in the served name.
            out.served = std::to_string(plugin.id) + "/" + file.line.substr(cut + 1);
            out.entry = slashes(stem.substr(stem.find('\\') + 1));
            out.installed = out.entry;
            break;
        }
        case LineForm::BelowPlugin:
            out.served = std::to_string(plugin.id) + "/" + plugin.folder + slashes(file.line);
            out.entry = stem.substr(stem.rfind('\\') + 1);
            out.installed = plugin.folder + slashes(stem);
            break;
        case LineForm::InPlugin:
            out.served = std::to_string(plugin.id) + "/" + plugin.folder + "/" + file.line;
            out.entry = stem;
            out.installed = plugin.folder + "/" + stem;
            break;
    }
    out.installed = platform::GbkToUtf8(out.installed);
    return out;
}

// While ".outage" lies in the site, nginx answers 500 for every archive whose
// name ends in an odd digit before its extensions ("a1.lua.zip", not
// "a2.lua.zip"); while ".hangup" lies there it closes the connection on
// them without an answer. Half the archives fail, the rest are served.
inline const std::string kOutageSwitch =
    "    location ~ \"[13579]\\.[^/.]+\\.zip$\" {\n"
    "        if (-f $document_root/.outage) { return 500; }\n"
    "        if (-f $document_root/.hangup) { return 444; }\n"
    "    }\n";

enum class Outage {
    None,
    ServerError,  // 500 for half the archives
    HangUp,       // the connection closed without an answer for half of them
};

// The site's files in a folder of their own, addressed below a base URL.
class SiteTree {
public:
    const TempDir& Site() const { return m_site; }
    std::string Url(std::string_view path) const { return m_base + std::string(path); }

    void SetSlow(bool slow) {
        if (slow) {
            m_site.WriteFile(".slow", "1");
        } else {
            platform::DeleteFileAt(m_site / ".slow");
        }
    }

    void SetOutage(Outage outage) {
        platform::DeleteFileAt(m_site / ".outage");
        platform::DeleteFileAt(m_site / ".hangup");
        if (outage == Outage::ServerError) {
            m_site.WriteFile(".outage", "1");
        } else if (outage == Outage::HangUp) {
            m_site.WriteFile(".hangup", "1");
        }
    }

    void WriteInstallSettings(const std::string& programFolder) const {
        const std::string mirror = Url("/inf/URLInfo.dat");
        platform::WriteFileAtomically(
            programFolder + "InstallSet.ini",
            "[Install]\r\nMirrorUrl1=" + mirror + "\r\nMirrorUrl2=" + mirror +
                "\r\nPluginListKey=" + std::string(kSiteKey) + "\r\nDownloadPieceDelayMs=0\r\n");
    }

    // The whole site; plugins in list order, every one in the list for all.
    void Publish(const std::vector<SitePlugin>& plugins, const std::string& notes = "") {
        const std::string base = Url("");
        std::string info = "[URLInfo]\r\n";
        const std::pair<const char*, std::string> keys[] = {
            {"DOWNLOAD_URL_2", base + "/dx/%d/"},
            {"DOWNLOAD_URL_2_1", base + "/wt/%d/"},
            {"DOWNLOAD_URL_3", base + "/dx/%d/"},
            {"DOWNLOAD_URL_3_1", base + "/wt/%d/"},
            {"VERSION_URL", base + "/ver/verlist%d.dat"},
            {"PLUGINFO_URL", base + "/plugInfo.txt"},
            {"DOWNLOAD_TEXT", base + "/downInfo.txt"},
            {"SOFT_VERSION", base + "/soft/version.txt"},
            {"UPDATE_URL", base + "/soft/update.exe"},
            {"SOFT_DOWNLOAD_URL", base + "/soft/MorvikCj_p.exe"},
            {"KALDRAMAP_FILES_MD5", base + "/map/%d/KaldramapMd5.txt"},
        };
        for (const auto& [key, value] : keys) {
            info += std::string(key) + "=" + value + "\r\n";
        }
        m_site.WriteFile("inf/URLInfo.dat", info);

        std::string catalogue;
        std::string list;
        for (const SitePlugin& plugin : plugins) {
            catalogue += plugin.folder + "=" + platform::Utf8ToGbk(plugin.name) + "=1KB=x=1\r\n";
            list += std::to_string(plugin.id) + "=" + plugin.folder + "=" +
                    std::to_string(plugin.version) + (plugin.forced ? "+" : "") + "\r\n";
            std::string fileList;
            for (const SiteFile& file : plugin.files) {
                fileList += file.line + "\r\n";
                PublishFile(plugin, file);
            }
            for (const char* line : {"dx", "wt"}) {
                m_site.WriteFile(std::string(line) + "/" + std::to_string(plugin.id) + "/" +
                                     plugin.folder + "/" + plugin.folder + ".txt",
                                 fileList);
            }
        }
        m_site.WriteFile("plugInfo.txt", catalogue);
        PublishList("ver/verlist9.dat", list);
        PublishList("ver/verlist0.dat", "");
        m_site.WriteFile("downInfo.txt", platform::Utf8ToGbk(notes));
    }

    // What interface must hold after every plugin was installed.
    static std::map<std::string, std::string> Expected(const std::vector<SitePlugin>& plugins) {
        std::map<std::string, std::string> out;
        for (const SitePlugin& plugin : plugins) {
            for (const SiteFile& file : plugin.files) {
                out[PlacesOf(plugin, file).installed] = file.content;
            }
        }
        return out;
    }

private:
    void PublishList(const std::string& relative, const std::string& plain) {
        const std::string source = m_scratch.WriteFile("plain.txt", plain);
        const std::string target = m_site / relative;
        platform::CreateFolders(platform::ParentFolderOf(target));
        ASSERT_TRUE(EncryptFile(source, target, kSiteKey));
    }

    void PublishFile(const SitePlugin& plugin, const SiteFile& file) {
        const FilePlaces places = PlacesOf(plugin, file);
        std::string bytes = file.content;
        if (file.line.find(".zip") != std::string::npos) {
            const std::string source = m_scratch.WriteFile("entry", file.content);
            const std::string archive = m_scratch / "archive.zip";
            platform::DeleteFileAt(archive);
            ZipHandle zip = CreateArchive(archive);
            ASSERT_EQ(AddFile(zip, places.entry, source), ZipStatus::Ok);
            ASSERT_EQ(CloseWriter(zip), ZipStatus::Ok);
            bytes = platform::ReadWholeFile(archive).value_or("");
        }
        // The address carries the GBK bytes unescaped; so does the name on
        // the server's disk.
        const std::string& served = places.served;
        if (file.onFirst) {
            m_site.WriteFile("dx/" + served, bytes);
        } else {
            platform::DeleteFileAt(m_site / ("dx/" + served));
        }
        if (file.onSecond) {
            m_site.WriteFile("wt/" + served, bytes);
        } else {
            platform::DeleteFileAt(m_site / ("wt/" + served));
        }
    }

protected:
    void SetBase(std::string base) { m_base = std::move(base); }

private:
    TempDir m_site;
    TempDir m_scratch;
    std::string m_base;
};

// The site served by real nginx.
class PluginSite : public SiteTree {
public:
    PluginSite() : m_nginx(Site().Path(), kSlowSwitch + kOutageSwitch) { SetBase(m_nginx.Url("")); }

    NginxServer& Nginx() { return m_nginx; }

private:
    NginxServer m_nginx;
};

// The same site answered from its folder by a FakeFetcher: settings, lists
// and notes without a server. Plugin archives go through the real engines
// and find nobody listening at the address.
inline constexpr std::string_view kFakeSiteBase = "http://127.0.0.1:9";

class FakeSite : public SiteTree {
public:
    FakeSite() {
        SetBase(std::string(kFakeSiteBase));
        fetcher.ServeFolder(Url("/"), Site().Path());
    }

    FakeFetcher fetcher;
};

// Every file below root with its content, by relative path.
inline std::map<std::string, std::string> FilesOf(const std::string& root,
                                                  const std::string& prefix = "") {
    std::map<std::string, std::string> out;
    const auto entries = platform::ListDirectory(root);
    if (!entries) {
        return out;
    }
    for (const auto& entry : *entries) {
        const std::string path = platform::JoinPath(root, entry.name);
        if (entry.isFolder) {
            out.merge(FilesOf(path, prefix + entry.name + "/"));
        } else {
            out[prefix + entry.name] = platform::ReadWholeFile(path).value_or("");
        }
    }
    return out;
}

}  // namespace kaldra::test
