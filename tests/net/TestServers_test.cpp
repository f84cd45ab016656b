#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/NginxServer.h"
#include "support/ProxyServers.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra::test {
namespace {

// The peers the network tests rely on behave as those tests assume.
TEST(TestServers, NginxServesRangesFromItsOwnPort) {
    TempDir dir;
    dir.WriteFile("www/a.bin", std::string(10000, 'x'));
    NginxServer first(dir / "www");
    NginxServer second(dir / "www");
    ASSERT_TRUE(first.Running()) << first.ErrorLog();
    ASSERT_TRUE(second.Running()) << second.ErrorLog();
    EXPECT_NE(first.Port(), second.Port());
    const std::string reply = RawHttpGet(first.Port(), "/a.bin");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("Last-Modified: "), std::string::npos);
}

TEST(TestServers, FakeServerRunsScriptsInOrder) {
    FakeHttpServer server;
    ASSERT_TRUE(server.Running());
    server.AddReply("first");
    server.AddReply("second");
    EXPECT_EQ(RawHttpGet(server.Port(), "/1"), "first");
    EXPECT_EQ(RawHttpGet(server.Port(), "/2"), "second");
    EXPECT_EQ(RawHttpGet(server.Port(), "/3"), "");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /2 HTTP/1.0\r\n", 0), 0u);
}

// Processes of a process group that have not ended (zombies waiting for a
// reaper count as ended).
std::vector<pid_t> LiveMembers(pid_t group) {
    std::vector<pid_t> members;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) {
            continue;
        }
        // pid (name) state ppid pgrp ...; the name may hold blanks.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        pid_t pgrp = 0;
        if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X') {
            members.push_back(std::stoi(stat));
        }
    }
    return members;
}

// A test process that aborts runs no destructor; the servers it started end
// with it all the same, workers included.
TEST(TestServers, ServersEndWithAnAbortedTestProcess) {
    TempDir dir;
    dir.WriteFile("www/a.txt", "a");
    const std::string groupsFile = dir / "groups.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NginxServer nginx(dir / "www");
        ProxyServer tinyproxy(ProxyKind::TinyProxy);
        ProxyServer microsocks(ProxyKind::MicroSocks);
        ProxyServer dante(ProxyKind::Dante);
        if (!nginx.Running() || !tinyproxy.Running() || !microsocks.Running() || !dante.Running()) {
            std::_Exit(2);
        }
        std::ofstream(groupsFile) << nginx.ProcessGroup() << ' ' << tinyproxy.ProcessGroup() << ' '
                                  << microsocks.ProcessGroup() << ' ' << dante.ProcessGroup();
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;

    std::istringstream groups(dir.ReadFile("groups.txt"));
    std::vector<pid_t> started;
    for (pid_t group = 0; groups >> group;) {
        started.push_back(group);
    }
    ASSERT_EQ(started.size(), 4u);
    // Waits for the servers to end, not for a time: the guard only keeps a
    // failure from hanging the suite.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const pid_t group : started) {
        SCOPED_TRACE(group);
        while (!LiveMembers(group).empty() && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto left = LiveMembers(group);
        EXPECT_TRUE(left.empty()) << left.size() << " processes left, first " << left.front();
        for (const pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
    }
}

}  // namespace
}  // namespace kaldra::test
