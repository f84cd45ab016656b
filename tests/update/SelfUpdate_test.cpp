// The client's own update: the version file, the signed updater, the
// hand-over block read back by a stand-in updater the client starts.
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "config/ClientBuild.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SharedMemory.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingFakes.h"
#include "update/NetFetcher.h"
#include "update/RunControl.h"
#include "update/RunSettings.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateRun.h"

namespace kaldra {
namespace {

using test::RecordingPrompter;
using test::RecordingView;
using test::TempDir;

// Each row is one version file's text and the offer parsed from it. The text is also streamed into
// every failure message, so a failing row names itself.
TEST(SelfUpdateTest, ClientVersionFileLines) {
    struct Case {
        const char* text;
        bool found;
        long long build;
        bool forced;
    };
    // From the rows: only the first line holding "=" counts, and spaces after "=" are skipped.
    // Digits stop at the first other character. A "+" anywhere on that line, even before the "=",
    // marks the build forced. A line with no digits is still found, with build 0. A build too
    // large for a 32-bit int comes back as 2147483647.
    const Case cases[] = {
        {"version=3253\r\n", true, 3253, false},
        {"header line\nv=3300+\n", true, 3300, true},
        {"v=3253\nv=9999+\n", true, 3253, false},
        {"v=  3254abc\n", true, 3254, false},
        {"+ anywhere=3254", true, 3254, true},
        {"no equals here\n", false, 0, false},
        {"", false, 0, false},
        {"v=x\n", true, 0, false},
        {"v=99999999999999\n", true, 2147483647, false},
    };
    for (const Case& c : cases) {
        const ClientVersionOffer offer = ParseClientVersionFile(c.text);
        EXPECT_EQ(offer.found, c.found) << c.text;
        EXPECT_EQ(offer.build, c.build) << c.text;
        EXPECT_EQ(offer.forced, c.forced) << c.text;
    }
}

// The block is 768 bytes. The address sits at offset 0, NUL-padded up to 512. From 512 comes the
// address's last path part with ".dat" appended, NUL-padded to the end.
TEST(SelfUpdateTest, HandOverBlockLayout) {
    const auto block = BuildUpdaterHandOver("http://h/soft/MorvikCj_p.exe");
    ASSERT_TRUE(block.has_value());
    ASSERT_EQ(block->size(), 768u);
    EXPECT_EQ(std::string(block->c_str()), "http://h/soft/MorvikCj_p.exe");
    // The address is 28 characters, so every byte from 28 up to 512 must be zero.
    EXPECT_EQ(block->substr(28, 512 - 28), std::string(512 - 28, '\0'));
    // "MorvikCj_p.exe.dat" is 18 characters, so it ends at 530 and the bytes from 530 to 768 must
    // be zero.
    EXPECT_EQ(std::string(block->c_str() + 512), "MorvikCj_p.exe.dat");
    EXPECT_EQ(block->substr(530), std::string(768 - 530, '\0'));
    // 255 characters is the longest address that still yields a block; one more character and none
    // is built.
    EXPECT_TRUE(BuildUpdaterHandOver(std::string(255, 'u')).has_value());
    EXPECT_FALSE(BuildUpdaterHandOver(std::string(256, 'u')).has_value());
}

// Fixture with a real nginx serving m_site and a fresh signing key pair whose public half is
// installed in the program folder. The remote slots point the client's version file, updater and
// download at that server.
class SelfUpdateServer : public ::testing::Test {
protected:
    // nginx must already run and libsodium must initialise before a key is made; either failure
    // stops the test here.
    void SetUp() override {
        ASSERT_TRUE(m_nginx.Running()) << m_nginx.ErrorLog();
        ASSERT_GE(sodium_init(), 0);
        // A new key pair per test, so a signature made in one test never checks against another
        // test's key.
        crypto_sign_keypair(m_public, m_secret);
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        // The buffer holds two hex characters per key byte plus the terminating NUL that
        // sodium_bin2hex writes.
        sodium_bin2hex(hex, sizeof hex, m_public, sizeof m_public);
        // Written before any Inputs() call, because Inputs() reads the run settings from this file
        // each time it is called.
        m_program.WriteFile("InstallSet.ini", "[Install]\r\nUpdateSigningKey=" + std::string(hex) +
                                                  "\r\nDownloadPieceDelayMs=0\r\n");
        auto& slots = m_remote.slots;
        slots["SOFT_VERSION"] = m_nginx.Url("/soft/version.txt");
        slots["UPDATE_URL"] = m_nginx.Url("/soft/update.exe");
        slots["SOFT_DOWNLOAD_URL"] = m_nginx.Url("/soft/MorvikCj_p.exe");
        // A name of our own, so parallel tests never share a block.
        m_handOverName = "MorvikCj-test-" + std::to_string(platform::MonotonicMilliseconds()) +
                         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        // Pauses are skipped and exits are only recorded. A self-update that would end the client
        // therefore leaves the test process running, with its exit codes left to check.
        m_effects.sleep = [](std::uint32_t) {};
        m_effects.exitProcess = [this](int code) { m_exitCodes.push_back(code); };
        setenv("KALDRA_HANDOVER_NAME", m_handOverName.c_str(), 1);
        setenv("KALDRA_HANDOVER_OUT", (m_program / "handover.bin").c_str(), 1);
    }
    // Removes the block by name in case no updater removed it, so a failed test leaves no shared
    // memory behind.
    void TearDown() override { platform::SharedMemory::Remove(m_handOverName); }

    // Serves the stand-in updater with a signature over `signedBytes`.
    void ServeUpdater(bool goodSignature, bool withSignature = true) {
        const auto program = platform::ReadWholeFile(KALDRA_BINARY_DIR "/tests/standin_updater");
        ASSERT_TRUE(program.has_value());
        m_site.WriteFile("soft/update.exe", *program);
        // With goodSignature false, the signature covers the program plus extra bytes. It is a
        // valid signature for the key but does not match the served file.
        const std::string signedBytes = goodSignature ? *program : *program + "tampered";
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr,
                             reinterpret_cast<const unsigned char*>(signedBytes.data()),
                             signedBytes.size(), m_secret);
        // Without a signature nothing is written here, so a .sig from an earlier call stays unless
        // the caller deletes it.
        if (withSignature) {
            m_site.WriteFile("soft/update.exe.sig",
                             std::string(reinterpret_cast<const char*>(sig), sizeof sig));
        }
    }

    // A request's inputs as the main form makes them: the settings read now.
    RunInputs Inputs() const {
        // Built fresh on each call, so a rewritten InstallSet.ini or a changed m_remote or m_items
        // is picked up.
        RunInputs inputs;
        inputs.programFolder = m_program.Path();
        inputs.gameFolder = m_program / "game";
        inputs.remote = m_remote;
        inputs.items = m_items;
        inputs.settings = ReadRunSettings(inputs.programFolder);
        inputs.handOverName = m_handOverName;
        return inputs;
    }
    // The fixture's own view, prompter, fetcher and effects, so what a run shows, asks and exits
    // with can be checked afterwards.
    RunServices Services() { return {m_view, m_prompter, m_fetcher, m_effects}; }
    Status SelfUpdate() {
        // Runs only the self-update, from the source taken out of the current inputs, with the
        // real fetcher and the recording effects.
        return RunSelfUpdate(SelfUpdateSourceOf(Inputs()), m_fetcher, m_effects);
    }

    // Waits for the stand-in's output; the guard only stops a hang.
    std::optional<std::string> HandOverSeenByUpdater() {
        const std::uint64_t guard = platform::MonotonicMilliseconds() + 30000;
        while (platform::MonotonicMilliseconds() < guard) {
            if (auto text = platform::ReadWholeFile(m_program / "handover.bin")) {
                return text;
            }
            platform::SleepMilliseconds(20);
        }
        return std::nullopt;
    }

    TempDir m_site;
    TempDir m_program;
    // Declared after m_site, and members initialise in declaration order, so the site folder
    // exists when nginx is started on it.
    test::NginxServer m_nginx{m_site.Path()};
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
    RemoteSettings m_remote;
    std::vector<DownloadItem> m_items;
    std::string m_handOverName;
    RecordingView m_view;
    RecordingPrompter m_prompter;
    SystemEffects m_effects;
    // Fetches with the program folder as its base; it is declared after m_program for the same
    // ordering reason.
    NetFetcher m_fetcher{m_program.Path()};
    // Every code passed to the exitProcess effect, in order.
    std::vector<int> m_exitCodes;
};

// Read as an int, the result is 1 in the rows where the client goes on to update and 0 otherwise.
// The prompter records each question as title and text joined by "|".
TEST_F(SelfUpdateServer, EqualHigherAndForcedBuilds) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: not on the server
        PromptAnswer answer;
        int result;
        std::vector<std::string> asked;
    };
    const std::string optional = std::string(kClientTitle) + "|" + kOptionalClientUpdateText;
    const std::string forced = std::string(kClientTitle) + "|" + kForcedClientUpdateText;
    // The running build is 3253 in these rows. An equal or older build asks nothing, even when
    // marked forced. A higher build asks the optional question and follows the answer. A forced
    // higher build asks the forced text and goes on even after No.
    const Case cases[] = {
        {"equal build offers nothing", "v=3253\nv=3400+\n", PromptAnswer::Yes, 0, {}},
        {"older build", "v=3000+\n", PromptAnswer::Yes, 0, {}},
        {"higher build, user agrees", "v=3254\n", PromptAnswer::Yes, 1, {optional}},
        {"higher build, user declines", "v=3254\n", PromptAnswer::No, 0, {optional}},
        {"forced build", "v=3300+\n", PromptAnswer::No, 1, {forced}},
        {"no version file", std::nullopt, PromptAnswer::Yes, 0, {}},
        {"no line with =", "3300+\n", PromptAnswer::Yes, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleted first, so a row without a file really finds none and no row sees the previous
        // row's file.
        platform::DeleteFileAt(m_site / "soft/version.txt");
        if (c.file) {
            m_site.WriteFile("soft/version.txt", *c.file);
        }
        // A fresh prompter per row, so asked holds only this row's questions.
        RecordingPrompter prompter;
        prompter.yesNoAnswer = c.answer;
        EXPECT_EQ(
            static_cast<int>(CheckClientVersion(m_remote.Get("SOFT_VERSION"), m_fetcher, prompter)),
            c.result);
        EXPECT_EQ(prompter.asked, c.asked);
    }
}

TEST_F(SelfUpdateServer, SignedUpdaterGetsTheHandOverBlockAndTheClientEnds) {
    ServeUpdater(true);
    const Status started = SelfUpdate();
    EXPECT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    const auto seen = HandOverSeenByUpdater();
    ASSERT_TRUE(seen.has_value());
    // The block must equal, byte for byte, one built for SOFT_DOWNLOAD_URL. The address handed
    // over is therefore the download slot, not UPDATE_URL.
    EXPECT_EQ(*seen, *BuildUpdaterHandOver(m_nginx.Url("/soft/MorvikCj_p.exe")));
    // The updater removed the name once read.
    EXPECT_FALSE(platform::SharedMemory::Read(m_handOverName).has_value());
    // Left-overs go at the next start.
    EXPECT_TRUE(platform::FileExists(m_program / "update.exe"));
    // update.exe is still in the program folder after the hand-over; only this clean-up removes
    // it.
    RemoveSelfUpdateLeftovers(m_program.Path());
    EXPECT_FALSE(platform::FileExists(m_program / "update.exe"));
}

// Each row breaks the signature check in a different way. Every row must end with no exit, no
// updater or signature left in the program folder, and no published block.
TEST_F(SelfUpdateServer, UncheckedUpdaterStartsNothing) {
    struct Case {
        const char* name;
        bool goodSignature;
        bool withSignature;
        std::string key;  // "" keeps the right key
    };
    // The key rows come last because they rewrite InstallSet.ini, and that file stays rewritten
    // for every later row.
    const Case cases[] = {
        {"signature over other bytes", false, true, ""},
        {"no signature file", true, false, ""},
        {"other key", true, true, std::string(64, 'a')},
        {"no key installed", true, true, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each row because ServeUpdater without a signature leaves any earlier .sig
        // in place.
        platform::DeleteFileAt(m_site / "soft/update.exe.sig");
        ServeUpdater(c.goodSignature, c.withSignature);
        // "other key" is 64 hex characters, the length of a public key but not the fixture's; "-"
        // writes an [Install] section with no key at all.
        if (!c.key.empty()) {
            m_program.WriteFile(
                "InstallSet.ini",
                c.key == "-" ? "[Install]\r\n" : "[Install]\r\nUpdateSigningKey=" + c.key + "\r\n");
        }
        EXPECT_FALSE(SelfUpdate().ok());
        EXPECT_TRUE(m_exitCodes.empty());
        EXPECT_FALSE(platform::PathExists(m_program / "update.exe"));
        EXPECT_FALSE(platform::PathExists(m_program / "update.exe.sig"));
        // No block was published, so nothing was handed to anybody.
        EXPECT_FALSE(platform::SharedMemory::Read(m_handOverName).has_value());
    }
}

// Only the updater address is blanked; the version file and download slots still point at the
// server.
TEST_F(SelfUpdateServer, EmptyUpdateAddressGivesUpTheRun) {
    m_remote.slots["UPDATE_URL"] = "";
    EXPECT_FALSE(SelfUpdate().ok());
    EXPECT_FALSE(platform::PathExists(m_program / "update.exe"));
}

// A forced build on the server makes both the full update run and the unknown-plugin check hand
// over to the updater instead of doing their own work.
TEST_F(SelfUpdateServer, AnnouncedClientReplacesThePluginRunAndTheCheck) {
    m_site.WriteFile("soft/version.txt", "v=3300+\n");
    ServeUpdater(true);
    // Unknown folders and the isolate policy: the check must not touch them.
    m_program.WriteFile("game/interface/Unknown/u.lua", "u");
    m_program.WriteFile("GameSet.ini", "[OtherPlug]\r\nValue=1\r\n");
    // One plugin item, so the run would have something to download if it did not hand over first.
    m_items.push_back({"a.lua.zip", "Plug", "", 1, 1});
    const RunInputs inputs = Inputs();
    RunControl control;
    EXPECT_EQ(UpdateWorker(inputs, Services(), control).report.outcome, RunOutcome::SelfUpdate);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    // Not a single status line is shown before the hand-over.
    EXPECT_TRUE(m_view.Statuses().empty());
    ASSERT_TRUE(HandOverSeenByUpdater().has_value());

    // Deleted so the next wait sees only output from the second start.
    platform::DeleteFileAt(m_program / "handover.bin");
    // Called with the same inputs, the check also sees the forced build and starts the updater
    // again.
    UnknownPluginCheck(inputs, Services());
    // A second exit with code 0, this time from the check.
    EXPECT_EQ(m_exitCodes, (std::vector<int>{0, 0}));
    EXPECT_TRUE(m_prompter.unknownAsked.empty());
    // Although a policy is set in GameSet.ini, the unknown folder stays where it was and no
    // question about it is asked.
    EXPECT_TRUE(platform::FileExists(m_program / "game/interface/Unknown/u.lua"));
    ASSERT_TRUE(HandOverSeenByUpdater().has_value());
}

}  // namespace
}  // namespace kaldra
