// A body that arrives within one write batch goes to its place through a
// temporary file: no partial file and no validator are made and removed for
// it. On ext4 without a journal every file removed makes the next files made
// in that folder slower for a minute, so an update of many small files paid
// for its own partial files. Larger bodies still keep a partial file with
// its validator, so that a resume is checked.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

using test::FakeHttpServer;
using test::FakeStep;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) {
        c = static_cast<char>(gen() & 0xff);
    }
    return out;
}

// The names made, renamed into and removed in one folder, from inotify.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) {
            m_watch = inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
        }
    }
    ~FolderWatch() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool Watching() const { return m_watch >= 0; }

    struct Seen {
        std::vector<std::string> made;     // created by name
        std::set<std::string> renamedTo;   // a finished file took this name
        std::vector<std::string> removed;  // unlinked
    };
    // Everything since the last call; the events are queued already when
    // the calls that caused them returned.
    Seen Take() {
        Seen seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return seen;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_CREATE) != 0) {
                    seen.made.push_back(name);
                } else if ((event->mask & IN_MOVED_TO) != 0) {
                    seen.renamedTo.insert(name);
                } else if ((event->mask & IN_DELETE) != 0) {
                    seen.removed.push_back(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

bool AnyEndsWith(const std::vector<std::string>& names, const std::string& tail) {
    for (const std::string& name : names) {
        if (name.size() >= tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

TEST(WholeBody, SmallFilesNeedNoPartialFileLargeOnesKeepIt) {
    test::TempDir dir;
    const std::string small = RandomBytes(2048, 1);
    const std::string large = RandomBytes(300000, 2);
    dir.WriteFile("www/s.lua", small);
    dir.WriteFile("www/l.bin", large);
    platform::CreateFolders(dir / "got");
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();

    struct Case {
        const char* name;
        const char* file;
        const std::string& source;
        // Left by an earlier attempt: a partial file of another version and
        // its validator (nginx answers its If-Range with the whole file).
        bool stalePartial;
        bool olderFile;  // a file of another size already at the target
        bool partialMade;
        std::size_t removed;
    };
    const Case cases[] = {
        {"small, nothing there", "s.lua", small, false, false, false, 0},
        {"small over an older file", "s.lua", small, false, true, false, 0},
        {"small, another version's partial left", "s.lua", small, true, false, false, 2},
        {"larger than one batch", "l.bin", large, false, false, true, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string target = dir / (std::string("got/") + tc.file);
        const std::string partial = target + ".down";
        platform::DeleteFileAt(target);
        if (tc.olderFile) {
            dir.WriteFile(std::string("got/") + tc.file, "older");
        }
        if (tc.stalePartial) {
            dir.WriteFile(std::string("got/") + tc.file + ".down", "xx");
            dir.WriteFile(std::string("got/") + tc.file + ".down.tag", "ETag: \"other\"\r\n");
        }
        FolderWatch watch(dir / "got");
        ASSERT_TRUE(watch.Watching());
        CHttpDownloader engine;
        engine.SetPieceDelayMs(0);
        ASSERT_EQ(engine.Download(nginx.Url(std::string("/") + tc.file), target, false),
                  kDownloadDone);
        const FolderWatch::Seen seen = watch.Take();

        EXPECT_EQ(platform::ReadWholeFile(target), tc.source);
        EXPECT_FALSE(platform::PathExists(partial));
        EXPECT_FALSE(platform::PathExists(partial + ".tag"));
        EXPECT_EQ(seen.renamedTo.count(tc.file), 1u);
        // The partial file and its validator exist while a resume may need
        // them, and only then.
        EXPECT_EQ(AnyEndsWith(seen.made, ".down"), tc.partialMade);
        EXPECT_EQ(seen.renamedTo.count(std::string(tc.file) + ".down.tag"),
                  tc.partialMade ? 1u : 0u);
        EXPECT_EQ(seen.removed.size(), tc.removed);
        EXPECT_LE(seen.made.size(), tc.partialMade ? 2u : 1u);
        for (const auto& entry :
             platform::ListDirectory(dir / "got").value_or(std::vector<platform::DirEntry>{})) {
            EXPECT_FALSE(platform::IsTemporaryFileName(entry.name)) << entry.name;
        }
    }
}

// A small body cut short still leaves what it got as a partial file with the
// answer's validator, so that the resume asks for the same version.
TEST(WholeBody, ACutSmallBodyLeavesAPartialFileWithItsValidator) {
    test::TempDir dir;
    const std::string body = RandomBytes(2048, 3);
    FakeHttpServer server;
    server.AddConnection(
        {FakeStep::ReadRequest(),
         FakeStep::Send(FakeHttpServer::Response("HTTP/1.1 200 OK",
                                                 {"Content-Length: 2048", "ETag: \"v1\"",
                                                  "Last-Modified: Sun, 13 Dec 2026 10:00:00 GMT"},
                                                 "")
                            .append(body.substr(0, 1000))),
         FakeStep::Close()});
    CHttpDownloader engine;
    engine.SetPieceDelayMs(0);
    engine.SetRetry(kRetryNone, 0, 0);
    const std::string target = dir / "f.lua";
    EXPECT_NE(engine.Download(server.Url("/f.lua"), target, false), kDownloadDone);
    EXPECT_FALSE(platform::PathExists(target));
    EXPECT_EQ(platform::ReadWholeFile(target + ".down"), body.substr(0, 1000));
    const auto tag = platform::ReadWholeFile(target + ".down.tag");
    ASSERT_TRUE(tag);
    EXPECT_NE(tag->find("ETag: \"v1\""), std::string::npos);
}

}  // namespace
}  // namespace kaldra
