#pragma once
// The notification-area icon: tip, the tray menu with its bold default item,
// a double-click that toggles the window. A single left click does nothing.

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QAction;

namespace kaldra::gui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void Show();
    // The balloon with the program title, no balloon title, one second.
    void ShowTitleBalloon();
    // The tip names the update that waits for the game to end.
    void ShowGameWait(bool waiting);
    QMenu* Menu() const { return m_menu; }
    QSystemTrayIcon& Icon() { return m_icon; }

Q_SIGNALS:
    void toggleRequested();
    void startGameRequested();
    void homePageRequested();
    void exitRequested();

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_icon;
    QMenu* m_menu = nullptr;
};

}  // namespace kaldra::gui
