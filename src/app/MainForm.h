#pragma once
// The client's working window inside the frame: toolbar, web pane (or the
// notes of the last run, or the reduced-mode picture), status line, latency
// of the chosen line, both progress bars and the update and start-game
// buttons. It renders what the update client reports and sends the user's
// presses to it; it never does update, network or disk work itself.

#include <QString>
#include <QWidget>

#include "frontend/UpdateState.h"
#include "net/LatencyTexts.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kaldra {
struct ClientState;
}  // namespace kaldra

namespace kaldra::gui {

class LinkLabel;
class PictureButton;
class UpdateClient;
class WebPane;

// The maker's home page and forum, shown as links in reduced mode (the
// remote settings that would name them are missing then).
struct MainFormLinks {
    QString homePage;
    QString forum;
};

class MainForm : public QWidget {
    Q_OBJECT
public:
    // The size the frame's client area gives the form.
    static constexpr int kWidth = 586;
    static constexpr int kHeight = 466;

    MainForm(ClientState& state, UpdateClient& client, MainFormLinks links = {},
             QWidget* parent = nullptr);

    // Login shows the logout button in the login button's place and enables
    // the backup buttons; logout reverses it.
    void SetLoggedIn(bool loggedIn);

Q_SIGNALS:
    void loginRequested();
    void logoutRequested();
    void backupDownloadRequested();
    void backupUploadRequested();
    void pluginSelectionRequested();
    void settingsRequested();
    void scannerRequested();

private:
    void BuildToolbar();
    void BuildPane(const MainFormLinks& links);
    void BuildBottom();
    void ConnectClient();

    void ShowUpdateState(UpdateState state);
    void ShowNotesInsteadOfWeb();
    void ShowReducedMode();
    void OnLatencyPublished();
    // The chosen line's text (the drop-down's change shows it at once).
    void RefreshLatency();

    ClientState& m_state;
    UpdateClient& m_client;

    PictureButton* m_login = nullptr;
    PictureButton* m_logout = nullptr;
    PictureButton* m_backupDownload = nullptr;
    PictureButton* m_backupUpload = nullptr;
    PictureButton* m_cleanup = nullptr;

    WebPane* m_web = nullptr;
    QLabel* m_reducedPicture = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_homeTitle = nullptr;
    QLabel* m_forumTitle = nullptr;
    LinkLabel* m_homeLink = nullptr;
    LinkLabel* m_forumLink = nullptr;

    QLabel* m_status = nullptr;
    QLabel* m_latency = nullptr;
    QComboBox* m_line = nullptr;
    QProgressBar* m_fileBar = nullptr;
    QProgressBar* m_overallBar = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_startGame = nullptr;
    QLabel* m_rights = nullptr;

    // Both lines have had a text.
    bool m_latencyComplete = false;
    // Ended first when the form goes: no probe posts to it afterwards.
    LatencyTexts::Subscription m_latencySubscription;
};

}  // namespace kaldra::gui
