// The login dialog against a scripted account server on loopback: the busy,
// failed and logged-in states, what it stores, the register link.

#include "dialogs/LoginDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <mutex>

#include "account/AccountTexts.h"
#include "account/Login.h"
#include "app/QtPrompter.h"
#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "dialogs/MessageBox.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/LoopbackFormServer.h"
#include "update/ClientState.h"

namespace kaldra::gui {
namespace {

using kit::Child;
using kit::WaitUntil;
using test::LoopbackFormServer;
using test::RecordedRequest;

// The fixture gives each test a temporary program folder, a loopback server with a scripted
// answer, and a client state whose login and register slots point at that server. The server's
// handler reads gate, mutex, drop and reply, so those members are declared before server and exist
// before it can answer. The prompter is built from state, so it is declared after state.
class LoginDialogTest : public ::testing::Test {
protected:
    // The handler runs once for each request the dialog posts. It reads drop and reply under the
    // same mutex that Reply and the tests take, so the test thread can change the script while an
    // attempt is being made.
    LoginDialogTest()
        : server([this](const RecordedRequest&) {
              // When a test has installed a gate, the request is held here until the gate opens.
              // The wait happens before the lock is taken, so Reply and drop can still be used
              // while the request is held.
              if (gate) {
                  gate->Wait();
              }
              std::lock_guard lock(mutex);
              // When drop is set, the handler returns an empty string instead of an Ok-wrapped
              // reply; the no-answer test expects this to end in Failed with no message box.
              return drop ? std::string() : LoopbackFormServer::Ok(reply);
          }) {
        state.programFolder = dir.Path();
        // The install settings file carries the key the client uses for the saved password; the
        // success test checks that the stored value does not contain the typed password.
        dir.WriteFile("InstallSet.ini", "[Install]\r\nSavedPasswordKey=VELMORAN\r\n");
        // Pointing the build domain at the server's port sends login posts to the loopback server.
        // The login URL is a path on that host, while the register URL is a full address that the
        // register test replaces for each case.
        state.startup.remoteSettings.slots["MYMACRO_BIZ_BUILD_DOMAIN"] =
            "127.0.0.1:" + std::to_string(server.Port());
        state.startup.remoteSettings.slots["URL_USER_LOGIN"] = "/user/login.php";
        state.startup.remoteSettings.slots["URL_USER_REGISTER"] = "http://127.0.0.1/register.php";
    }
    // Any gate is opened before the workers are drained, so a handler still waiting in Wait can
    // return and its worker can finish.
    ~LoginDialogTest() override {
        if (gate) {
            gate->Open();
        }
        kit::DrainWorkers();
    }

    void Reply(std::string text) {
        std::lock_guard lock(mutex);
        reply = std::move(text);
    }
    // Key clicks make the dialog see real typing in each field rather than text set directly.
    void Type(LoginDialog& dialog, const QString& user, const QString& password) {
        QTest::keyClicks(Child<QLineEdit>(dialog, "userLineEdit"), user);
        QTest::keyClicks(Child<QLineEdit>(dialog, "passwordLineEdit"), password);
    }
    // Stored reads one entry from the game settings file under the fixture's folder, which is
    // where the dialog writes a remembered account.
    std::string Stored(const settings::TextRead& read) const {
        return settings::ReadText(settings::GameSetPath(dir.Path()), read);
    }
    // The dialog gets a default model and a URL opener that only records into opened. Its
    // logged-in callback is bound to context and counts calls. The dialog is shown so visibility
    // checks mean something. The caller owns it, so assigning a new Open() destroys the previous
    // dialog.
    std::unique_ptr<LoginDialog> Open() {
        auto dialog =
            std::make_unique<LoginDialog>(AccountWorkOf(state, prompter), LoginModel{},
                                          [this](const QUrl& url) { opened.push_back(url); });
        dialog->SetLoggedInCallback(&context, [this] { ++loggedInCalls; });
        dialog->show();
        return dialog;
    }

    test::TempDir dir;
    std::mutex mutex;
    std::string reply = "101";
    bool drop = false;
    std::shared_ptr<kit::Gate> gate;
    LoopbackFormServer server;
    ClientState state;
    // The application's one prompter, as the dialogs get it.
    QtPrompter prompter{state.gameFolder};
    std::vector<QUrl> opened;
    // context outlives every dialog, so a logged-in callback that arrives after the dialog is
    // destroyed still has a live receiver; the closing test depends on this.
    QObject context;
    int loggedInCalls = 0;
    ModalGuard guard;
};

// A fresh dialog is in the Editing state with focus on the user field. The login button is the
// default button, so Return in a field starts an attempt.
TEST_F(LoginDialogTest, OpensEmptyWithThePasswordHidden) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("用户登录"));
    EXPECT_EQ(dialog->State(), LoginState::Editing);
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(*dialog, "userLineEdit"));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "passwordLineEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QCheckBox>(*dialog, "rememberCheckBox")->isChecked());
    EXPECT_FALSE(Child<QLabel>(*dialog, "statusLabel")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(*dialog, "loginButton")->isDefault());
}

// The OK answer is queued before the click, so the message box this attempt raises returns at once
// instead of blocking the test. Busy is checked right after the click because the post itself runs
// on a worker.
TEST_F(LoginDialogTest, WrongPasswordShowsTheMessageAndClosesTheDialog) {
    Reply("100");
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    auto dialog = Open();
    Type(*dialog, QStringLiteral("player"), QStringLiteral("secret"));
    QTest::mouseClick(Child<QPushButton>(*dialog, "loginButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->State(), LoginState::Busy);
    EXPECT_FALSE(Child<QPushButton>(*dialog, "loginButton")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(*dialog, "passwordLineEdit")->isEnabled());

    // WaitUntil returns false on timeout, and ASSERT then stops the test instead of checking a
    // stale state.
    ASSERT_TRUE(WaitUntil([&] { return dialog->State() != LoginState::Busy; }));
    EXPECT_EQ(dialog->State(), LoginState::Failed);
    // Every attempt ends the dialog (it used to stay open).
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Child<QLabel>(*dialog, "statusLabel")->text(), QString::fromUtf8(kWrongPasswordText));
    EXPECT_TRUE(Child<QLineEdit>(*dialog, "passwordLineEdit")->text().isEmpty());
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QString::fromUtf8(kClientTitle));
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kWrongPasswordText));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body must carry "p=" followed by the digest and must not contain the plain password
    // anywhere.
    EXPECT_EQ(requests[0].body.find("secret"), std::string::npos) << "only the digest travels";
    EXPECT_NE(requests[0].body.find("p=" + PasswordDigest("secret")), std::string::npos);
    EXPECT_FALSE(state.account.Read().loggedIn);
    EXPECT_EQ(loggedInCalls, 0);
}

// Here the attempt starts from Return in the password field. With remember checked, success writes
// the user name, a non-empty saved password that is not the plain text, and AutoLogin 1.
TEST_F(LoginDialogTest, SuccessClosesTheDialogOpensTheSessionAndRemembersTheAccount) {
    Reply("101 welcome");
    auto dialog = Open();
    Type(*dialog, QStringLiteral("player"), QStringLiteral("secret"));
    QTest::mouseClick(Child<QCheckBox>(*dialog, "rememberCheckBox"), Qt::LeftButton);
    QTest::keyClick(Child<QLineEdit>(*dialog, "passwordLineEdit"), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return dialog->State() == LoginState::LoggedIn; }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    // The callback count is waited for separately from the state, because it is delivered through
    // context.
    ASSERT_TRUE(WaitUntil([&] { return loggedInCalls == 1; }));
    const auto session = state.account.Read();
    EXPECT_TRUE(session.loggedIn);
    EXPECT_EQ(session.user, "player");
    EXPECT_EQ(Stored(settings::kLoginLastUserName), "player");
    const std::string saved = Stored(settings::kLoginLastUserPwd);
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved.find("secret"), std::string::npos) << "never stored in the clear";
    EXPECT_EQ(settings::ReadInt(settings::GameSetPath(dir.Path()), settings::kLoginAutoLogin), 1);
    EXPECT_TRUE(MessageBoxScript::TakeAsked().empty());
}

// Both halves use one fixture. A dropped answer fails with no box; an empty password fails with
// one box and no request.
TEST_F(LoginDialogTest, NoAnswerAndEmptyFieldsFailWithTheirTextsAndClose) {
    {
        std::lock_guard lock(mutex);
        // drop is set under the lock because the handler reads it on the server's side.
        drop = true;
    }
    auto dialog = Open();
    Type(*dialog, QStringLiteral("player"), QStringLiteral("secret"));
    QTest::mouseClick(Child<QPushButton>(*dialog, "loginButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return dialog->State() == LoginState::Failed; }));
    EXPECT_TRUE(Child<QLabel>(*dialog, "statusLabel")->text().contains(QStringLiteral("无法连接")));
    EXPECT_TRUE(MessageBoxScript::TakeAsked().empty()) << "a failed post shows no box";
    EXPECT_FALSE(dialog->isVisible());

    // Opened again, nothing typed into the password box: no request at all.
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    // The request count is taken before the second dialog opens, so the second half must leave it
    // unchanged.
    const auto before = server.Requests().size();
    dialog = Open();
    QTest::keyClicks(Child<QLineEdit>(*dialog, "userLineEdit"), QStringLiteral("player"));
    QTest::mouseClick(Child<QPushButton>(*dialog, "loginButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] {
        return dialog->State() == LoginState::Failed &&
               Child<QLabel>(*dialog, "statusLabel")->text() == QString::fromUtf8(kEmptyFieldsText);
    }));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(server.Requests().size(), before);
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kEmptyFieldsText));
}

// The gate holds the request in the handler; Reached confirms the post is in flight before Cancel
// is clicked. The dialog is destroyed before the gate opens, and the session still opens and
// reaches the callback through context.
TEST_F(LoginDialogTest, ClosingDuringTheAttemptStillReportsTheOpenedSession) {
    gate = std::make_shared<kit::Gate>();
    Reply("101");
    auto dialog = Open();
    Type(*dialog, QStringLiteral("player"), QStringLiteral("secret"));
    QTest::mouseClick(Child<QPushButton>(*dialog, "loginButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return gate->Reached(); }));
    QTest::mouseClick(Child<QPushButton>(*dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    dialog.reset();
    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return loggedInCalls == 1; }));
    EXPECT_TRUE(state.account.Read().loggedIn);
}

// http and https addresses enable the button and open exactly that URL. File, javascript and empty
// addresses leave the button disabled, so the click records nothing. The slot is set before each
// Open, and opened is cleared for every case.
TEST_F(LoginDialogTest, RegisterButtonOpensOnlyAWebAddress) {
    struct Case {
        const char* address;
        bool opens;
    };
    const Case cases[] = {
        {"http://127.0.0.1/register.php", true},
        {"https://127.0.0.1/register", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        state.startup.remoteSettings.slots["URL_USER_REGISTER"] = c.address;
        auto dialog = Open();
        auto* button = Child<QPushButton>(*dialog, "registerButton");
        EXPECT_EQ(button->isEnabled(), c.opens);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(c.address)));
        }
        EXPECT_TRUE(dialog->isVisible()) << "the link does not end the dialog";
    }
}

// A remembered account with auto-login lets StartAutoLogin return true and report through its
// callback, sending one request that carries the digest. In a fresh state whose folder has nothing
// saved, it returns false and is given an empty callback.
TEST_F(LoginDialogTest, AutoLoginUsesTheRememberedAccountWithoutAWindow) {
    ASSERT_TRUE(SaveLoginSettings(dir.Path(), "player", "secret", true));
    bool finished = false;
    bool loggedIn = false;
    ASSERT_TRUE(StartAutoLogin(&context, AccountWorkOf(state, prompter), [&](bool ok) {
        finished = true;
        loggedIn = ok;
    }));
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    EXPECT_TRUE(loggedIn);
    EXPECT_TRUE(state.account.Read().loggedIn);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].body.find("p=" + PasswordDigest("secret")), std::string::npos);

    test::TempDir empty;
    ClientState fresh;
    fresh.programFolder = empty.Path();
    EXPECT_FALSE(StartAutoLogin(&context, AccountWorkOf(fresh, prompter), {}))
        << "nothing remembered, nothing started";
}

// The login button with a remembered account (AutoLogin 1) logs in with it
// at once; no window asks for what is already known.
TEST_F(LoginDialogTest, LoginButtonWithARememberedAccountLogsInWithoutAWindow) {
    // RunLoginDialog returns false and no dialog is shown. The login still happens, which shows in
    // the callback count, the session and the single request carrying the digest.
    ASSERT_TRUE(SaveLoginSettings(dir.Path(), "player", "secret", true));
    QWidget frame;
    EXPECT_FALSE(
        RunLoginDialog(&frame, AccountWorkOf(state, prompter), [this] { ++loggedInCalls; }));
    ASSERT_TRUE(WaitUntil([&] { return loggedInCalls == 1; }));
    EXPECT_TRUE(state.account.Read().loggedIn);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].body.find("p=" + PasswordDigest("secret")), std::string::npos);
}

}  // namespace
}  // namespace kaldra::gui
