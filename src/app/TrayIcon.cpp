/*
 * Builds the tray icon and its menu, and turns each menu item and a double-click into signals the
 * window connects to. The menu has no parent, so the destructor deletes it. The icon holds only a
 * pointer to that menu as its context menu. The tooltip starts as the client title, and
 * ShowGameWait adds a second line or removes it.
 */
#include "app/TrayIcon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include "config/ClientBuild.h"
#include "controls/Pictures.h"
#include "update/GameWatch.h"

namespace kaldra::gui {

// The menu is created without a parent, so this class owns it and deletes it in the destructor.
TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(new QMenu()) {
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->setAccessibleName(QStringLiteral("托盘右键"));
    QAction* toggle = m_menu->addAction(QStringLiteral("隐藏/显示窗体"));
    toggle->setObjectName(QStringLiteral("trayToggleAction"));
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    // The bold font marks the default item. A double-click on the icon emits the same
    // toggleRequested signal as this item.
    m_menu->setDefaultAction(toggle);
    QAction* start = m_menu->addAction(QStringLiteral("启动游戏"));
    start->setObjectName(QStringLiteral("trayStartGameAction"));
    m_menu->addSeparator();
    QAction* home = m_menu->addAction(QStringLiteral("打开主页"));
    home->setObjectName(QStringLiteral("trayHomePageAction"));
    QAction* exit = m_menu->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("trayExitAction"));
    connect(toggle, &QAction::triggered, this, &TrayIcon::toggleRequested);
    connect(start, &QAction::triggered, this, &TrayIcon::startGameRequested);
    connect(home, &QAction::triggered, this, &TrayIcon::homePageRequested);
    connect(exit, &QAction::triggered, this, &TrayIcon::exitRequested);

    m_icon.setObjectName(QStringLiteral("trayIcon"));
    m_icon.setIcon(QIcon(pictures::kTrayIcon));
    m_icon.setToolTip(QString::fromUtf8(kClientTitle));
    m_icon.setContextMenu(m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
}

TrayIcon::~TrayIcon() {
    // The icon member outlives this body and still points at the menu, so it is hidden before the
    // menu is deleted.
    m_icon.hide();
    delete m_menu;
}

void TrayIcon::Show() {
    m_icon.show();
}

void TrayIcon::ShowTitleBalloon() {
    // No balloon title, the client title as the message, an information icon and 1000 ms.
    m_icon.showMessage(QString(), QString::fromUtf8(kClientTitle), QSystemTrayIcon::Information,
                       1000);
}

void TrayIcon::ShowGameWait(bool waiting) {
    QString tip = QString::fromUtf8(kClientTitle);
    // With waiting set, the tip has two lines: the title, then the waiting status. Without it, the
    // title alone.
    if (waiting) {
        tip += QLatin1Char('\n') + QString::fromUtf8(kStatusWaitingForGame);
    }
    m_icon.setToolTip(tip);
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    // The menu comes from the context menu itself; only a double-click acts.
    if (reason == QSystemTrayIcon::DoubleClick) {
        Q_EMIT toggleRequested();
    }
}

}  // namespace kaldra::gui
