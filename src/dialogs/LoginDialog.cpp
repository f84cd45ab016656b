/*
 * Runs a login against the account service, either from a modal form or, for a remembered account,
 * with no window at all. The constructor builds the form from a LoginModel. StartLogin converts
 * the typed text to GBK, switches the form to Busy through ShowState and hands copies of
 * AccountWork and LoginForm to RunTask. RunTask's worker calls RunAttempt, and its GUI-thread
 * reply runs the logged-in callback first and then, if the dialog still exists, FinishLogin.
 * FinishLogin accepts on Ok; otherwise it clears the password, shows the failure text and rejects.
 * RunLoginDialog reads the remembered AutoLogin settings to choose between the dialog and
 * StartAutoLogin.
 */
#include "dialogs/LoginDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "account/AccountTexts.h"
#include "account/Login.h"
#include "controls/WebAddress.h"
#include "dialogs/Tasks.h"
#include "platform/TextCodec.h"

namespace kaldra::gui {
namespace {

// Result carried from the worker back to the GUI thread; the defaults (nothing sent, no reply)
// mean the attempt produced no answer.
struct Attempt {
    bool requestSent = false;
    LoginReply code = LoginReply::None;
};

// One attempt on the calling worker. The form and the place are copies;
// nothing of the dialog is used.
Attempt RunAttempt(const AccountWork& work, LoginForm form, bool saveSettings) {
    // SubmitLogin gets the copied form and the saveSettings flag; requestSent and the reply code
    // are the only parts of its result the dialog uses.
    const LoginResult result =
        SubmitLogin(work.place, work.session, work.prompter, form, saveSettings);
    // The copies of the password go now rather than with the pool's stack.
    std::fill(form.password.begin(), form.password.end(), '\0');
    return {result.requestSent, result.code};
}

// Chooses the message by precedence: a wrong-password or busy reply wins first, then an unsent
// request counts as empty fields, then a sent request with no reply means no connection, and any
// other code gets the generic text. For example, requestSent true with code None gives the
// connection-failure text, while requestSent false with Busy still gives the busy text.
QString FailureText(bool requestSent, LoginReply code) {
    switch (code) {
        case LoginReply::WrongPassword:
            return QString::fromUtf8(kWrongPasswordText);
        case LoginReply::Busy:
            return QString::fromUtf8(kServerBusyText);
        default:
            break;
    }
    if (!requestSent) {
        return QString::fromUtf8(kEmptyFieldsText);
    }
    if (code == LoginReply::None) {
        return QStringLiteral("登录失败，无法连接服务器，请稍后再试！");
    }
    return QStringLiteral("登录失败，请稍后再试！");
}

}  // namespace

LoginDialog::LoginDialog(AccountWork work, LoginModel model, UrlOpener opener, QWidget* parent)
    : QDialog(parent), m_work(std::move(work)), m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("用户登录"));

    auto* intro = new QLabel(QStringLiteral("请输入您在Morvik的账号和密码进行登录。\n"
                                            "如果没有注册，请先点击<创建账号...>进行注册。"),
                             this);
    intro->setObjectName(QStringLiteral("introLabel"));
    // Plain text, so the angle brackets around 创建账号 show literally instead of being read as
    // markup.
    intro->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(QStringLiteral("注意：不是您游戏中的账号和密码。"), this);
    note->setObjectName(QStringLiteral("noteLabel"));
    note->setStyleSheet(QStringLiteral("color: #ff0000;"));

    auto* userLabel = new QLabel(QStringLiteral("用户名："), this);
    // The user box starts with the remembered name; the password box always starts empty.
    m_user = new QLineEdit(model.user, this);
    m_user->setObjectName(QStringLiteral("userLineEdit"));
    m_user->setAccessibleName(QStringLiteral("用户名"));
    userLabel->setBuddy(m_user);
    auto* passwordLabel = new QLabel(QStringLiteral("密  码："), this);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordLineEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("密码"));
    passwordLabel->setBuddy(m_password);
    m_remember = new QCheckBox(QStringLiteral("保存我的账户信息"), this);
    m_remember->setObjectName(QStringLiteral("rememberCheckBox"));
    m_remember->setChecked(model.remember);

    auto* form = new QGridLayout;
    form->addWidget(userLabel, 0, 0);
    form->addWidget(m_user, 0, 1);
    form->addWidget(passwordLabel, 1, 0);
    form->addWidget(m_password, 1, 1);
    form->addWidget(m_remember, 2, 1);
    form->setColumnStretch(1, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);

    m_login = new QPushButton(QStringLiteral("登录"), this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    m_register = new QPushButton(QStringLiteral("创建账号..."), this);
    m_register->setObjectName(QStringLiteral("registerButton"));
    m_register->setAutoDefault(false);
    // The register button works only when CheckedWebAddress accepts the address derived from the
    // remote place; an empty QUrl disables it, and the click handler checks the address again
    // along with the opener.
    const QUrl registerPage =
        CheckedWebAddress(QString::fromStdString(RegisterPageUrl(m_work.place.remote)));
    m_register->setEnabled(!registerPage.isEmpty());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_register);
    buttons->addStretch(1);
    buttons->addWidget(m_login);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addWidget(MakeSeparatorLine(this, QStringLiteral("separatorLine")));
    layout->addLayout(buttons);
    // With a fixed-size layout the dialog grows and shrinks as the status label is shown or
    // hidden; the fixed label width keeps long messages wrapping at 320 pixels instead of widening
    // the window.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_status->setFixedWidth(320);
    m_status->hide();

    connect(m_login, &QPushButton::clicked, this, &LoginDialog::StartLogin);
    connect(cancel, &QPushButton::clicked, this, &LoginDialog::reject);
    connect(m_register, &QPushButton::clicked, this, [this, registerPage] {
        if (m_opener && !registerPage.isEmpty()) {
            m_opener(registerPage);
        }
    });

    // Tab goes through the form fields first, then login and cancel, with the register button
    // last.
    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_remember);
    setTabOrder(m_remember, m_login);
    setTabOrder(m_login, cancel);
    setTabOrder(cancel, m_register);
    (m_user->text().isEmpty() ? m_user : m_password)->setFocus();
}

// Only the user name and the remember box are returned; the password never leaves the widget
// through the model.
LoginModel LoginDialog::Model() const {
    return {m_user->text(), m_remember->isChecked()};
}

// Read at each StartLogin, so a change affects only attempts started afterwards; the context is
// held by QPointer and reads as null once it is destroyed.
void LoginDialog::SetLoggedInCallback(QObject* context, std::function<void()> callback) {
    m_callbackContext = context;
    m_loggedInCallback = std::move(callback);
}

QString LoginDialog::BusyText() {
    return QStringLiteral("正在登录，请稍候...");
}

// Busy disables every input and the login button, while cancel and register stay usable. The
// status label is visible only for a non-empty status and is red only in Failed. stateChanged is
// emitted on every call, even when the state is unchanged.
void LoginDialog::ShowState(LoginState state, const QString& status) {
    m_state = state;
    const bool busy = state == LoginState::Busy;
    m_user->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_remember->setEnabled(!busy);
    m_login->setEnabled(!busy);
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_status->setStyleSheet(state == LoginState::Failed ? QStringLiteral("color: #ff0000;")
                                                        : QString());
    Q_EMIT stateChanged(state);
}

void LoginDialog::StartLogin() {
    // A second click while an attempt runs is ignored, so a dialog has at most one attempt in
    // flight.
    if (m_state == LoginState::Busy) {
        return;
    }
    // The wire carries GBK; a text without a GBK form cannot be an account.
    const auto user = platform::TryUtf8ToGbk(m_user->text().toStdString());
    const auto password = platform::TryUtf8ToGbk(m_password->text().toStdString());
    // The check runs before the form turns Busy, so an unconvertible character leaves the inputs
    // enabled for correction.
    if (!user || !password) {
        ShowState(LoginState::Failed,
                  QStringLiteral("用户名或密码中含有无法使用的字符，请重新输入！"));
        return;
    }
    LoginForm form{*user, *password, m_remember->isChecked()};
    ShowState(LoginState::Busy, BusyText());

    // The result goes to whoever learns of the login (the frame) even when
    // this dialog was closed meanwhile; the dialog hears of it while it lives.
    QPointer<LoginDialog> dialog(this);
    // The reply is delivered to the callback context when one is set and still alive, otherwise to
    // the dialog itself.
    QObject* receiver = m_callbackContext != nullptr ? m_callbackContext.data() : this;
    RunTask(
        receiver,
        [work = m_work, form = std::move(form)]() mutable {
            return RunAttempt(work, std::move(form), true);
        },
        [dialog, callback = m_loggedInCallback](QObject&, Attempt attempt) {
            // The callback runs before FinishLogin and does not depend on the dialog, so a
            // successful login is reported even if the dialog is gone.
            if (attempt.code == LoginReply::Ok && callback) {
                callback();
            }
            if (dialog != nullptr) {
                // An empty problem lets FinishLogin pick the message through FailureText.
                dialog->FinishLogin(attempt.requestSent, attempt.code, {});
            }
        });
}

void LoginDialog::FinishLogin(bool requestSent, LoginReply code, const QString& problem) {
    // Recorded before accept or reject, so LastCode is already valid when exec returns.
    m_lastCode = code;
    if (code == LoginReply::Ok) {
        ShowState(LoginState::LoggedIn, {});
        accept();
        return;
    }
    // The password is cleared on every failure, so a retry needs it typed again.
    m_password->clear();
    ShowState(LoginState::Failed, problem.isEmpty() ? FailureText(requestSent, code) : problem);
    // Every attempt ends the dialog; its message was shown by then. The
    // login button opens it again for another try.
    reject();
}

bool RunLoginDialog(QWidget* parent, AccountWork work, std::function<void()> onLoggedIn) {
    // A remembered account (AutoLogin 1) logs in without the window, as at
    // the start; its messages still show.
    if (ReadAutoLogin(work.place.programFolder).start) {
        StartAutoLogin(parent, std::move(work), [onLoggedIn = std::move(onLoggedIn)](bool ok) {
            if (ok && onLoggedIn) {
                onLoggedIn();
            }
        });
        return false;
    }
    // Otherwise the user name last used is filled in and the box follows
    // AutoLogin; the password is typed.
    const AutoLoginStart remembered = ReadAutoLogin(work.place.programFolder);
    LoginModel model;
    model.remember = remembered.autoLogin;
    model.user = QString::fromStdString(platform::GbkToUtf8(remembered.user));
    // The callback is tied to parent rather than the dialog, so a login that finishes after the
    // window closed still reaches the main form.
    LoginDialog dialog(std::move(work), model, DefaultUrlOpener(), parent);
    dialog.SetLoggedInCallback(parent, std::move(onLoggedIn));
    // accept is called only by FinishLogin on an Ok reply, so a failure, cancel or closing the
    // window all give false.
    return dialog.exec() == QDialog::Accepted;
}

// Reads the remembered account itself, so it can serve the start of the program as well as
// RunLoginDialog; its form always asks for the settings to be saved.
bool StartAutoLogin(QObject* receiver, AccountWork work, std::function<void(bool)> done) {
    AutoLoginStart remembered = ReadAutoLogin(work.place.programFolder);
    if (!remembered.start) {
        return false;
    }
    LoginForm form{std::move(remembered.user), std::move(remembered.password), true};
    // Zeroes whatever the moved-from remembered password still holds, so no copy stays in this
    // frame.
    std::fill(remembered.password.begin(), remembered.password.end(), '\0');
    RunTask(
        receiver,
        [work = std::move(work), form = std::move(form)]() mutable {
            return RunAttempt(work, std::move(form), true);
        },
        [done = std::move(done)](QObject&, Attempt attempt) {
            // done learns only success or failure; the reply code and requestSent go no further.
            if (done) {
                done(attempt.code == LoginReply::Ok);
            }
        });
    return true;
}

}  // namespace kaldra::gui
