// The configuration backup's wait windows and questions against a scripted
// account server on loopback.

#include "dialogs/BackupWaitDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <mutex>

#include "account/AccountTexts.h"
#include "account/ConfigBackup.h"
#include "app/QtPrompter.h"
#include "dialogs/MessageBox.h"
#include "kit/DialogKit.h"
#include "platform/FileSystem.h"
#include "support/Hex.h"
#include "support/TempDir.h"
#include "support/fakes/LoopbackFormServer.h"

namespace kaldra::gui {
namespace {

using kit::Child;
using kit::WaitUntil;
using test::LoopbackFormServer;
using test::RecordedRequest;

// Each test talks to a loopback form server that answers every request with the current reply. The
// account is logged in as player, and every prompt is scripted, so an unqueued one counts as
// unexpected.
class BackupDialogTest : public ::testing::Test {
protected:
    BackupDialogTest()
        : server([this](const RecordedRequest&) {
              // The handler runs on the server's thread while Reply changes the text from the test
              // thread, so both take the mutex.
              std::lock_guard lock(mutex);
              return LoopbackFormServer::Ok(reply);
          }) {
        // The program folder carries a trailing separator. Both folders are created because the
        // backup works under the game folder's userdata.
        state.programFolder = dir / "program/";
        state.gameFolder = dir / "game";
        platform::CreateFolders(state.programFolder);
        platform::CreateFolders(state.gameFolder);
        // The domain plus URL_DATA_POST send the backup's requests to this server's port.
        state.startup.remoteSettings.slots["MYMACRO_BIZ_BUILD_DOMAIN"] =
            "127.0.0.1:" + std::to_string(server.Port());
        state.startup.remoteSettings.slots["URL_DATA_POST"] = "/user/data.php";
        state.account.LogIn("player", "secret");
        MessageBoxScript::Begin();
    }
    ~BackupDialogTest() override {
        // Workers are drained first, so a prompt raised by late background work is counted before
        // the script ends.
        kit::DrainWorkers();
        EXPECT_EQ(MessageBoxScript::UnexpectedCount(), 0);
        MessageBoxScript::End();
    }
    void Reply(std::string text) {
        std::lock_guard lock(mutex);
        reply = std::move(text);
    }

    test::TempDir dir;
    std::mutex mutex;
    std::string reply = "101";
    // Declared after mutex and reply: members are built in order and destroyed in reverse, so the
    // server goes before the state its handler reads.
    LoopbackFormServer server;
    ClientState state;
    // The application's one prompter, as the dialogs get it.
    QtPrompter prompter{state.gameFolder};
};

TEST_F(BackupDialogTest, UploadShowsTheWaitWindowThenTheResult) {
    dir.WriteFile("game/userdata/ui/layout.ini", "[a]\r\nb=1\r\n");
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    BackupWaitDialog dialog(AccountWorkOf(state, prompter), BackupDirection::Upload);
    dialog.show();
    EXPECT_EQ(Child<QLabel>(dialog, "waitLabel")->text(), QString::fromUtf8(kUploadWaitText));
    dialog.Start();
    // Escape and the close box do not end the wait.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());

    // Finishing hides the window and raises the one result prompt, which the queued Ok answers.
    ASSERT_TRUE(WaitUntil([&] { return dialog.Finished(); }));
    EXPECT_EQ(dialog.Result().outcome, BackupOutcome::Done);
    EXPECT_FALSE(dialog.isVisible());
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QString::fromUtf8(kUploadCaption));
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kUploadDoneText));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The form the upload sent holds the a=0 field directly followed by the d field.
    EXPECT_NE(server.Requests()[0].body.find("&a=0&d="), std::string::npos);
}

TEST_F(BackupDialogTest, UploadWithoutConfigurationSendsNothing) {
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    // The game folder has no userdata here, so the upload stops with NoConfiguration after its one
    // prompt, and the server sees no request.
    const auto result = RunBackupUpload(nullptr, AccountWorkOf(state, prompter));
    EXPECT_EQ(result.outcome, BackupOutcome::NoConfiguration);
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kUploadNoConfigText));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BackupDialogTest, RestoreAsksFirstAndNoSendsNothing) {
    // Answering No to the replace question cancels before any request is sent.
    MessageBoxScript::QueueAnswer(PromptAnswer::No);
    const auto result = RunBackupDownload(nullptr, AccountWorkOf(state, prompter));
    EXPECT_EQ(result.outcome, BackupOutcome::Cancelled);
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QString::fromUtf8(kDownloadCaption));
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kReplaceQuestion));
    EXPECT_EQ(asked[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BackupDialogTest, RestoreReplacesUserdataAndKeepsThePreviousOne) {
    // The server's backup: one file in a subfolder.
    test::TempDir source;
    source.WriteFile("userdata/ui/layout.ini", "from-server");
    const std::string archive = source / "backup.zip";
    // The reply is the built archive's bytes as upper-case hex after 101|, the form the download
    // reads.
    ASSERT_TRUE(BuildBackupArchive(source / "userdata", archive));
    Reply("101|" + HexUpper(*platform::ReadWholeFile(archive)));
    dir.WriteFile("game/userdata/ui/layout.ini", "local");

    // Yes answers the replace question and Ok the done message, two prompts in that order.
    MessageBoxScript::QueueAnswer(PromptAnswer::Yes);
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    const auto result = RunBackupDownload(nullptr, AccountWorkOf(state, prompter));
    EXPECT_EQ(result.outcome, BackupOutcome::Done);
    EXPECT_EQ(dir.ReadFile("game/userdata/ui/layout.ini"), "from-server");
    EXPECT_FALSE(result.previousState.empty());
    // The replaced userdata is kept as userdata.previous.zip beside the new one, and previousState
    // is set.
    EXPECT_TRUE(platform::FileExists(dir / "game/userdata.previous.zip"));
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, QString::fromUtf8(kDownloadDoneText));
}

TEST_F(BackupDialogTest, RestoreWithNothingOnTheServerChangesNothing) {
    // Nothing follows the separator, so the download ends with NoConfiguration and the local file
    // stays.
    Reply("101|");
    dir.WriteFile("game/userdata/ui/layout.ini", "local");
    MessageBoxScript::QueueAnswer(PromptAnswer::Yes);
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    const auto result = RunBackupDownload(nullptr, AccountWorkOf(state, prompter));
    EXPECT_EQ(result.outcome, BackupOutcome::NoConfiguration);
    EXPECT_EQ(dir.ReadFile("game/userdata/ui/layout.ini"), "local");
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, QString::fromUtf8(kDownloadNoConfigText));
}

}  // namespace
}  // namespace kaldra::gui
