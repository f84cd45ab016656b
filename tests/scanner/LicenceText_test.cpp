/*
 * Checks that licence text comes back with CR LF line ends, and that it is fetched from the
 * address held in the remote::kLicenceUrl settings slot, served from a temporary folder by a local
 * HTTP server. Each failure case must answer with an empty string: no address, a missing page, a
 * non-http address and a server that is no longer running.
 */
#include "scanner/LicenceText.h"

#include <gtest/gtest.h>

#include "config/RemoteSettings.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

TEST(LicenceText, EveryLineEndsWithCrLf) {
    // An empty body stays empty and does not become a lone CR LF. A last line without a line end
    // gains one, and an existing CR LF is not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"one", "one\r\n"},
        {"one\n", "one\r\n"},
        {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"one\ntwo", "one\r\ntwo\r\n"},
        {"one\n\nthree\n", "one\r\n\r\nthree\r\n"},
        // GBK bytes pass unchanged.
        {"\xd0\xad\xd2\xe9\n", "\xd0\xad\xd2\xe9\r\n"},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(LicenceTextFromBody(body), expected) << body;
    }
}

TEST(LicenceText, ReadFromTheRemoteAddress) {
    test::TempDir dir;
    dir.WriteFile("www/xieyi.txt",
                  "\xd3\xc3\xbb\xa7\xd0\xed\xbf\xc9\xd0\xad\xd2\xe9\n"
                  "line two\r\nlast line");
    test::NginxServer server(dir / "www");
    ASSERT_TRUE(server.Running()) << server.ErrorLog();

    RemoteSettings settings;
    settings.slots[std::string(remote::kLicenceUrl)] = server.Url("/xieyi.txt");
    EXPECT_EQ(FetchLicenceText(settings, 10000),
              "\xd3\xc3\xbb\xa7\xd0\xed\xbf\xc9\xd0\xad\xd2\xe9\r\nline two\r\nlast line\r\n");

    struct Case {
        const char* name;
        std::string url;
    };
    const Case failures[] = {
        {"no address", ""},
        {"missing page (404)", server.Url("/missing.txt")},
        {"not an http address", "file://" + (dir / "www/xieyi.txt")},
    };
    for (const auto& c : failures) {
        settings.slots[std::string(remote::kLicenceUrl)] = c.url;
        EXPECT_EQ(FetchLicenceText(settings, 10000), "") << c.name;
    }

    // Nobody answering on the port.
    settings.slots[std::string(remote::kLicenceUrl)] = server.Url("/xieyi.txt");
    // The server is stopped but its address is kept, so the fetch meets a port where nobody
    // answers.
    server.Kill();
    EXPECT_EQ(FetchLicenceText(settings, 10000), "");
}

}  // namespace
}  // namespace kaldra
