// Partial files that hold nothing worth resuming: an empty one (a server
// that closed after its header) and one whose validator a power loss left
// empty. Neither is resumed, neither is left behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "net/PartialValidator.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

using test::FakeHttpServer;
using test::FakeStep;

const std::string kBody = "the whole file, once";
// Every answer and every validator file written below carry the same ETag, so a changed tag is
// never why a partial is not resumed.
const std::string kTag = "ETag: \"v1\"";

// A complete 200 answer with an exact length and the ETag.
std::string Whole() {
    return FakeHttpServer::Response(
        "HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(kBody.size()), kTag}, kBody);
}

// Covers an empty partial, a partial whose validator file is empty, a validator with no partial,
// and an answer that ends after its header; each case must end with neither file left and a single
// request without Range.
TEST(EmptyPartial, IsNotResumedAndNothingIsLeftBehind) {
    struct Case {
        const char* name;
        std::optional<std::string> partialBefore;  // none: no partial file
        std::optional<std::string> tagBefore;      // none: no validator file
        // The header promises 5000 bytes and the connection then closes, so the download must fail
        // with a net failure and leave no target.
        bool headerOnlyFirst;                      // the first answer ends after its header
        DownloadResult result;
        std::optional<std::string> fileAfter;
    };
    const Case cases[] = {
        {"an empty partial file alone", "", std::nullopt, false, kDownloadDone, kBody},
        {"an empty partial file with its validator", "", "ETag: \"v1\"\r\n", false, kDownloadDone,
         kBody},
        {"a partial file whose validator is torn", "the wh", "", false, kDownloadDone, kBody},
        {"a validator alone", std::nullopt, "ETag: \"v1\"\r\n", false, kDownloadDone, kBody},
        {"a header without a body", std::nullopt, std::nullopt, true, kDownloadNetFailure,
         std::nullopt},
        {"a header without a body after an empty partial file", "", "ETag: \"v1\"\r\n", true,
         kDownloadNetFailure, std::nullopt},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        test::TempDir dir;
        const std::string target = dir / "f.bin";
        // The partial file sits beside the target with ".down" added; its validator path comes
        // from ValidatorPathFor.
        const std::string partial = target + ".down";
        const std::string tag = ValidatorPathFor(partial);
        if (tc.partialBefore) {
            dir.WriteFile("f.bin.down", *tc.partialBefore);
        }
        if (tc.tagBefore) {
            dir.WriteFile("f.bin.down.tag", *tc.tagBefore);
        }
        FakeHttpServer server;
        ASSERT_TRUE(server.Running());
        if (tc.headerOnlyFirst) {
            server.AddConnection({FakeStep::ReadRequest(),
                                  FakeStep::Send(FakeHttpServer::Response(
                                      "HTTP/1.1 200 OK", {"Content-Length: 5000", kTag}, "")),
                                  FakeStep::Close()});
        } else {
            server.AddReply(Whole());
        }
        CHttpDownloader engine;
        engine.SetPieceDelayMs(0);
        // Compared as numbers, so a mismatch prints readable values.
        EXPECT_EQ(DownloadResultNumber(engine.Download(server.Url("/f.bin"), target, false)),
                  DownloadResultNumber(tc.result));
        EXPECT_EQ(platform::ReadWholeFile(target), tc.fileAfter);
        // Neither the partial nor its validator survives, whether the download succeeds or fails.
        EXPECT_FALSE(platform::PathExists(partial));
        EXPECT_FALSE(platform::PathExists(tag));
        const auto requests = server.Requests();
        // Exactly one request and no Range line: nothing was resumed from byte 0 onward, and a
        // header-only answer is not asked for again.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].find("Range:"), std::string::npos) << requests[0];
    }
}

}  // namespace
}  // namespace kaldra
