#pragma once
// Login with an account of the maker's site. The attempt runs on a worker;
// the dialog shows it busy and closes when it ends, whatever the outcome
// (a failure's message is shown first). The password is never logged or
// traced.

#include <QDialog>
#include <QPointer>
#include <functional>

#include "account/Login.h"
#include "dialogs/AccountWork.h"
#include "dialogs/DialogParts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kaldra::gui {

struct LoginModel {
    QString user;
    bool remember = false;  // "保存我的账户信息": remember the account and log in at start
};

enum class LoginState { Editing, Busy, Failed, LoggedIn };

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(AccountWork work, LoginModel model, UrlOpener opener, QWidget* parent = nullptr);

    LoginModel Model() const;
    LoginState State() const { return m_state; }
    // The reply code of the last attempt (None: none, or no answer).
    LoginReply LastCode() const { return m_lastCode; }

    // Runs after a successful login on the GUI thread while context lives,
    // also when the dialog was closed during the attempt (the session is then
    // open all the same).
    void SetLoggedInCallback(QObject* context, std::function<void()> callback);

    // "登录": the typed account, on a worker.
    void StartLogin();

    // An attempt's end, on the GUI thread.
    void FinishLogin(bool requestSent, LoginReply code, const QString& problem);

    // Puts the dialog into a state with its status text (the screenshots).
    void ShowState(LoginState state, const QString& status);
    static QString BusyText();

Q_SIGNALS:
    void stateChanged(kaldra::gui::LoginState state);

private:
    AccountWork m_work;
    UrlOpener m_opener;
    LoginState m_state = LoginState::Editing;
    LoginReply m_lastCode = LoginReply::None;
    QPointer<QObject> m_callbackContext;
    std::function<void()> m_loggedInCallback;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_remember = nullptr;
    QPushButton* m_login = nullptr;
    QPushButton* m_register = nullptr;
    QLabel* m_status = nullptr;
};

// The main form's login button. onLoggedIn runs on the GUI thread after a
// successful login (the main form switches its buttons), guarded by parent.
// With a remembered account (AutoLogin 1) no window opens: that account
// logs in on a task, and false is returned at once. True when the dialog
// ended logged in.
bool RunLoginDialog(QWidget* parent, AccountWork work, std::function<void()> onLoggedIn);

// The start's login with the remembered account, without a window (messages
// still show). done(loggedIn) runs on the GUI thread while receiver lives.
// False when nothing was started (AutoLogin off or no remembered account).
bool StartAutoLogin(QObject* receiver, AccountWork work, std::function<void(bool)> done);

}  // namespace kaldra::gui
