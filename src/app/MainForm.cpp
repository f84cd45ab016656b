/*
 * Builds the form in four steps (toolbar, pane, bottom row, client connections), then picks the
 * pane's content from the remote settings state and subscribes the latency label only when those
 * settings were read. Status, progress, notes, button states and the pane's later switches all
 * arrive as UpdateClient signals wired to widgets or private slots, so the form holds no copy of
 * that state. The update and start-game presses and the cleanup button call the client directly;
 * the other toolbar presses leave as form signals for the owner to handle. The latency label waits
 * until both lines have a text, then follows the drop-down.
 */
#include "app/MainForm.h"

#include <QComboBox>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/UpdateClient.h"
#include "config/ClientBuild.h"
#include "controls/LinkLabel.h"
#include "controls/PictureButton.h"
#include "controls/Pictures.h"
#include "controls/WebPane.h"
#include "net/LatencyProbe.h"
#include "update/ClientState.h"
#include "update/UpdateRun.h"

namespace kaldra::gui {
namespace {

// Every toolbar button is a 57-pixel square at y 2; the x positions step by 62 (5, 67, 129 and
// on), leaving 5 pixels between buttons.
constexpr int kToolbarY = 2;
constexpr int kToolbarSize = 57;
// The web pane's place; the reduced-mode picture and the notes box share it.
const QRect kPaneRect(6, 65, 572, 263);
// The latency label's text at start and whenever the chosen line still has no text.
const char* const kMeasuringLatency = "正在获取网络延迟...";

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

PictureButton* MakeToolButton(QWidget* parent, const QString& objectName, const QString& picture,
                              const QString& function, int x) {
    auto* button = new PictureButton(pictures::ToolbarPicture(picture, false),
                                     pictures::ToolbarPicture(picture, true), function, parent);
    button->setObjectName(objectName);
    // Only x differs between buttons; the caller chooses it.
    button->setGeometry(x, kToolbarY, kToolbarSize, kToolbarSize);
    return button;
}

LinkLabel* MakeLink(QWidget* parent, const QString& objectName, const QString& address,
                    const QString& function) {
    // The address is the caption too; only a web address opens anything.
    auto* link = new LinkLabel(address, address, parent);
    link->setObjectName(objectName);
    link->setAccessibleName(function);
    link->setToolTip(address);
    // Hidden until ShowReducedMode shows it.
    link->hide();
    return link;
}

QLabel* MakeBoldTitle(QWidget* parent, const QString& objectName, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAccessibleName(caption);
    // Hidden until ShowReducedMode shows it.
    label->hide();
    return label;
}

}  // namespace

// The widgets must exist before ConnectClient wires them, and the client's current state is shown
// once at the end because the connections only carry later emissions.
MainForm::MainForm(ClientState& state, UpdateClient& client, MainFormLinks links, QWidget* parent)
    : QWidget(parent), m_state(state), m_client(client) {
    setObjectName(QStringLiteral("mainForm"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    BuildToolbar();
    BuildPane(links);
    BuildBottom();
    ConnectClient();

    // Read once into a local so both tests below see the same value.
    const RemoteSettingsState remoteState = m_state.startup.remoteSettingsState.load();
    if (remoteState == RemoteSettingsState::Unavailable) {
        // Nothing to show in the web pane; the reduced mode takes its place.
        m_web->hide();
    } else {
        // Captured by value, so the delayed call does not read the settings again.
        const QString address = Utf8(m_state.startup.remoteSettings.Get(remote::kAdWeb));
        // After the first paint, so the frame shows before the page loads.
        QTimer::singleShot(1, this, [this, address] { m_web->Navigate(address); });
    }
    // In any other state there is no subscription and the label keeps its measuring text.
    if (remoteState == RemoteSettingsState::Read) {
        // The probes tell each change on their own thread; the label follows
        // on this one. Texts published before this point are read below.
        m_latencySubscription = m_state.latency.Subscribe([this](int, const std::string&) {
            // The callback's arguments are ignored: OnLatencyPublished reads both lines from the
            // state again, on this object's thread.
            QMetaObject::invokeMethod(this, &MainForm::OnLatencyPublished, Qt::QueuedConnection);
        });
        OnLatencyPublished();
    }
    // Sets the captions and the enabled states of the update and cleanup buttons before the first
    // emission.
    ShowUpdateState(m_client.State());
}

void MainForm::BuildToolbar() {
    // Login and logout share x 5; the logout starts hidden and SetLoggedIn shows exactly one of
    // them.
    m_login = MakeToolButton(this, QStringLiteral("loginButton"), QStringLiteral("login"),
                             QStringLiteral("登录"), 5);
    m_logout = MakeToolButton(this, QStringLiteral("logoutButton"), QStringLiteral("logout"),
                              QStringLiteral("注销"), 5);
    m_logout->hide();
    m_backupDownload =
        MakeToolButton(this, QStringLiteral("backupDownloadButton"),
                       QStringLiteral("backup-download"), QStringLiteral("下载配置备份"), 67);
    m_backupUpload =
        MakeToolButton(this, QStringLiteral("backupUploadButton"), QStringLiteral("backup-upload"),
                       QStringLiteral("上传配置备份"), 129);
    auto* plugins = MakeToolButton(this, QStringLiteral("pluginSelectionButton"),
                                   QStringLiteral("plugins"), QStringLiteral("插件选择"), 191);
    auto* settings = MakeToolButton(this, QStringLiteral("settingsButton"),
                                    QStringLiteral("settings"), QStringLiteral("设置"), 253);
    auto* scanner = MakeToolButton(this, QStringLiteral("scannerButton"), QStringLiteral("scanner"),
                                   QStringLiteral("木马查杀"), 315);
    m_cleanup = MakeToolButton(this, QStringLiteral("cleanupButton"), QStringLiteral("cleanup"),
                               QStringLiteral("插件清理"), 377);
    // The backup buttons stay disabled until SetLoggedIn(true).
    m_backupDownload->setEnabled(false);
    m_backupUpload->setEnabled(false);

    connect(m_login, &PictureButton::clicked, this, &MainForm::loginRequested);
    connect(m_logout, &PictureButton::clicked, this, &MainForm::logoutRequested);
    connect(m_backupDownload, &PictureButton::clicked, this, &MainForm::backupDownloadRequested);
    connect(m_backupUpload, &PictureButton::clicked, this, &MainForm::backupUploadRequested);
    connect(plugins, &PictureButton::clicked, this, &MainForm::pluginSelectionRequested);
    connect(settings, &PictureButton::clicked, this, &MainForm::settingsRequested);
    connect(scanner, &PictureButton::clicked, this, &MainForm::scannerRequested);
    // The cleanup goes straight to the client, not out as a form signal; ShowUpdateState enables
    // it only while idle.
    connect(m_cleanup, &PictureButton::clicked, this, [this] { m_client.Cleanup(); });
}

void MainForm::BuildPane(const MainFormLinks& links) {
    m_web = new WebPane(this);
    m_web->setObjectName(QStringLiteral("webPane"));
    m_web->setGeometry(kPaneRect);
    m_web->setAccessibleName(QStringLiteral("网页"));

    m_reducedPicture = new QLabel(this);
    m_reducedPicture->setObjectName(QStringLiteral("reducedPictureLabel"));
    m_reducedPicture->setGeometry(kPaneRect);
    m_reducedPicture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The 381 by 176 picture sits centred, 24 pixels below the pane's top edge.
    m_reducedPicture->setContentsMargins(0, 24, 0, 0);
    m_reducedPicture->setPixmap(QIcon(pictures::kReducedMode).pixmap(QSize(381, 176)));
    m_reducedPicture->setAutoFillBackground(true);
    QPalette white = m_reducedPicture->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_reducedPicture->setPalette(white);
    m_reducedPicture->setAccessibleName(QStringLiteral("插件更新失败"));
    m_reducedPicture->hide();

    // The two addresses sit on the picture's white ground, below it.
    const int titleX = kPaneRect.x() + 100;
    const int linkX = titleX + 76;
    const int linkWidth = kPaneRect.right() - linkX - 20;
    const int firstY = kPaneRect.y() + 214;
    m_homeTitle =
        MakeBoldTitle(this, QStringLiteral("homeTitleLabel"), QStringLiteral("官方网站："));
    m_homeTitle->setGeometry(titleX, firstY, 76, 20);
    m_forumTitle =
        MakeBoldTitle(this, QStringLiteral("forumTitleLabel"), QStringLiteral("论坛地址："));
    m_forumTitle->setGeometry(titleX, firstY + 22, 76, 20);
    m_homeLink =
        MakeLink(this, QStringLiteral("homeLinkLabel"), links.homePage, QStringLiteral("官方网站"));
    m_homeLink->setGeometry(linkX, firstY, linkWidth, 20);
    m_forumLink =
        MakeLink(this, QStringLiteral("forumLinkLabel"), links.forum, QStringLiteral("论坛地址"));
    m_forumLink->setGeometry(linkX, firstY + 22, linkWidth, 20);

    // The notes share the pane's rectangle; they stay hidden until ShowNotesInsteadOfWeb.
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notesTextEdit"));
    m_notes->setGeometry(kPaneRect);
    m_notes->setReadOnly(true);
    m_notes->setAccessibleName(QStringLiteral("更新说明"));
    m_notes->hide();
}

void MainForm::BuildBottom() {
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setGeometry(6, 336, 344, 20);
    // The text itself is the accessible name: a screen reader speaks the
    // status, not the word "status".
    m_status->setAccessibleDescription(QStringLiteral("状态"));

    // The label starts with the measuring text, so nothing else is shown before both lines are
    // known.
    m_latency = new QLabel(QString::fromUtf8(kMeasuringLatency), this);
    m_latency->setObjectName(QStringLiteral("latencyLabel"));
    m_latency->setGeometry(356, 336, 130, 20);
    m_latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_latency->setAccessibleDescription(QStringLiteral("网络延迟"));

    m_line = new QComboBox(this);
    m_line->setObjectName(QStringLiteral("lineComboBox"));
    // The first item maps to kTelecomLine and the second to kNetcomLine in RefreshLatency.
    m_line->addItems({QStringLiteral("电信服务器"), QStringLiteral("网通服务器")});
    m_line->setGeometry(490, 334, 88, 24);
    m_line->setAccessibleName(QStringLiteral("线路"));
    m_line->setCurrentIndex(0);
    // Connected after the items and index are set, so building the box calls nothing. A later
    // change refreshes directly, without the both-lines wait of OnLatencyPublished.
    connect(m_line, &QComboBox::currentIndexChanged, this, &MainForm::RefreshLatency);

    m_overallBar = new QProgressBar(this);
    m_overallBar->setObjectName(QStringLiteral("overallProgressBar"));
    m_overallBar->setGeometry(6, 364, 572, 16);
    m_overallBar->setAccessibleName(QStringLiteral("总进度"));
    m_fileBar = new QProgressBar(this);
    m_fileBar->setObjectName(QStringLiteral("fileProgressBar"));
    m_fileBar->setGeometry(6, 386, 572, 16);
    m_fileBar->setAccessibleName(QStringLiteral("文件进度"));
    // Both bars run from 0 to 100 and start empty; their values come only from the client's
    // progress signals.
    for (QProgressBar* bar : {m_overallBar, m_fileBar}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }

    m_update = new QPushButton(QString::fromUtf8(kUpdateCaption), this);
    m_update->setObjectName(QStringLiteral("updateButton"));
    m_update->setGeometry(386, 412, 92, 30);
    m_startGame = new QPushButton(QStringLiteral("启动游戏"), this);
    m_startGame->setObjectName(QStringLiteral("startGameButton"));
    m_startGame->setGeometry(486, 412, 92, 30);
    // Enabled once the start-up knows whether an update must come first.
    m_startGame->setEnabled(false);
    // The accessible names copy the captions; ShowUpdateState keeps the update button's name in
    // step when its caption changes.
    m_startGame->setAccessibleName(m_startGame->text());
    m_update->setAccessibleName(m_update->text());
    // Presses go straight to the client's slots; the form adds no checks of its own.
    connect(m_update, &QPushButton::clicked, &m_client, &UpdateClient::PressUpdate);
    connect(m_startGame, &QPushButton::clicked, &m_client, &UpdateClient::StartGame);

    m_rights = new QLabel(this);
    m_rights->setObjectName(QStringLiteral("rightsLabel"));
    // The caption joins the build's title and version from the config header.
    m_rights->setText(QStringLiteral("%1 %2  版权所有")
                          .arg(QString::fromUtf8(kClientTitle), QString::fromUtf8(kClientVersion)));
    m_rights->setGeometry(6, 446, 572, 18);
    m_rights->setAlignment(Qt::AlignCenter);
    m_rights->setAccessibleName(m_rights->text());

    // Keyboard focus moves from the line drop-down to the update button, then to the start-game
    // button.
    setTabOrder(m_line, m_update);
    setTabOrder(m_update, m_startGame);
}

// Each client signal drives one widget setter or one private slot.
void MainForm::ConnectClient() {
    UpdateClient* client = &m_client;
    connect(client, &UpdateClient::statusTextChanged, m_status, &QLabel::setText);
    connect(client, &UpdateClient::fileProgressChanged, m_fileBar, &QProgressBar::setValue);
    connect(client, &UpdateClient::overallProgressChanged, m_overallBar, &QProgressBar::setValue);
    connect(client, &UpdateClient::updateStateChanged, this, &MainForm::ShowUpdateState);
    connect(client, &UpdateClient::startGameEnabledChanged, m_startGame, &QPushButton::setEnabled);
    connect(client, &UpdateClient::notesChanged, m_notes, &QPlainTextEdit::setPlainText);
    connect(client, &UpdateClient::notesInsteadOfWebShown, this, &MainForm::ShowNotesInsteadOfWeb);
    connect(client, &UpdateClient::reducedModeShown, this, &MainForm::ShowReducedMode);
}

void MainForm::SetLoggedIn(bool loggedIn) {
    // Login and logout share a spot, so only one of them is ever visible.
    m_login->setVisible(!loggedIn);
    m_logout->setVisible(loggedIn);
    m_backupDownload->setEnabled(loggedIn);
    m_backupUpload->setEnabled(loggedIn);
}

// Running shows the cancel caption, enabled; Busy shows the update caption, disabled; Idle shows
// the update caption, enabled, and is the only state that enables the cleanup.
void MainForm::ShowUpdateState(UpdateState state) {
    // A run's cancel stays pressable; while the driver checks or cleans up
    // a press would only queue a second run, so the button waits.
    const QString caption =
        QString::fromUtf8(state == UpdateState::Running ? kCancelCaption : kUpdateCaption);
    m_update->setText(caption);
    m_update->setAccessibleName(caption);
    m_update->setEnabled(state != UpdateState::Busy);
    // The cleanup empties interface: never under a running update.
    m_cleanup->setEnabled(state == UpdateState::Idle);
}

// The notes are raised because they cover the same rectangle as the web pane and the picture.
void MainForm::ShowNotesInsteadOfWeb() {
    m_web->hide();
    m_reducedPicture->hide();
    m_notes->show();
    m_notes->raise();
}

// The address labels are raised above the picture, which covers the same area.
void MainForm::ShowReducedMode() {
    m_web->hide();
    m_notes->hide();
    m_reducedPicture->show();
    for (QLabel* label :
         std::initializer_list<QLabel*>{m_homeTitle, m_forumTitle, m_homeLink, m_forumLink}) {
        label->show();
        label->raise();
    }
    // No probes run without the remote settings.
    m_latencySubscription.Reset();
}

// Once both lines have had a text the flag stays true, so later publications skip the check.
void MainForm::OnLatencyPublished() {
    // The label waits until both lines were measured; from then on it
    // follows the chosen one.
    if (!m_latencyComplete) {
        // E.g. the telecom text arrives first while the netcom one is empty: the flag stays false
        // and the label keeps saying it measures; the netcom text's arrival sets it and refreshes
        // the label.
        m_latencyComplete =
            !m_state.latency.Get(kTelecomLine).empty() && !m_state.latency.Get(kNetcomLine).empty();
        if (!m_latencyComplete) {
            return;
        }
    }
    RefreshLatency();
}

void MainForm::RefreshLatency() {
    // Index 1 is the netcom line; any other index, including -1 for an empty box, falls to the
    // telecom line.
    const int line = m_line->currentIndex() == 1 ? kNetcomLine : kTelecomLine;
    const std::string chosen = m_state.latency.Get(line);
    // Until the chosen line has a text the label keeps saying it measures.
    m_latency->setText(chosen.empty() ? QString::fromUtf8(kMeasuringLatency)
                                      : Utf8(LatencyLabelText(chosen)));
}

}  // namespace kaldra::gui
