#pragma once
// The main frame: fixed size, minimise box only, the menu bar, the form
// area, the tray icon. Closing and minimising hide it to the tray; the only
// way out is the exit procedure. Where no tray exists the window minimises
// to the taskbar and closing asks to exit, so the program is never out of
// reach.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "update/ClientState.h"

class QAction;

namespace kaldra::gui {

class TrayIcon;
class UpdateClient;

// The client area of the frame: with a caption and thin borders the outer
// window measures 592 x 520.
inline constexpr int kFrameClientWidth = 586;
inline constexpr int kFrameClientHeight = 491;

// What the frame's commands start; the application fills them in.
struct FrameHooks {
    // The exit confirmation; true to exit.
    std::function<bool()> confirmExit;
    std::function<void()> pluginSelection;
    // The undo of the last update and the restore of isolated add-ons.
    std::function<void()> undoLastUpdate;
    std::function<void()> restoreIsolated;
    std::function<void()> setupWizard;
    std::function<void()> settings;
    // The scanner command after the counter: the offer or the scan.
    std::function<void()> scanner;
    std::function<void()> about;
    // "校验插件文件".
    std::function<void()> verifyPlugins;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // trayAvailable: whether a tray host exists (tests pass it; the program
    // asks Qt).
    MainWindow(ClientState& state, FrameHooks hooks, bool trayAvailable, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The form area's widget (the main form); the frame owns it.
    void SetForm(QWidget* form);
    // The menu's update item and the tray's start-game go to the client;
    // the item is greyed whenever the update button would not start a run.
    void ConnectClient(UpdateClient& client);

    // The exit procedure: IsTips 0 exits at once, else the confirmation.
    void ExitProcedure();
    // Close or minimise: to the tray with the balloon (or the taskbar).
    void HideToTray();
    // Tray menu item and double-click: show when hidden or minimised, hide
    // (no balloon) otherwise.
    void ToggleWindow();
    // The scanner command: counts the use, then runs the hook.
    void ScannerCommand();
    void OpenRemoteKey(std::string_view key);

    bool TrayAvailable() const { return m_trayAvailable; }
    TrayIcon* Tray() const { return m_tray.get(); }
    // Closes for good; emitted before the window goes.
    bool Closing() const { return m_closing; }

Q_SIGNALS:
    // The exit was confirmed: the application stops its work, then calls
    // FinishClose().
    void exitConfirmed();

public:
    void FinishClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void HideWithoutMinimising();
    void BuildMenus();
    QAction* AddItem(QMenu* menu, const QString& text, const char* name,
                     std::function<void()> action);

    ClientState& m_state;
    FrameHooks m_hooks;
    bool m_trayAvailable;
    std::unique_ptr<TrayIcon> m_tray;
    bool m_closing = false;
    bool m_hiding = false;
    QAction* m_updatePlugins = nullptr;
    QAction* m_verifyPlugins = nullptr;
    QAction* m_undoUpdate = nullptr;
    QAction* m_restoreIsolated = nullptr;
};

}  // namespace kaldra::gui
