#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include "Shots.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "app/TrayIcon.h"

namespace kaldra::gui::shots {
namespace {

// The frames outlive their shot: the program ends right after.
ClientState& ShotState() {
    static ClientState state;
    state.programFolder = ScratchFolder();
    return state;
}

std::unique_ptr<QWidget> Frame() {
    auto frame = std::make_unique<MainWindow>(ShotState(), FrameHooks{}, false);
    // The frame owns the form, as in the client.
    frame->SetForm(IdleMainForm().release());
    return frame;
}

// The frame with one of its menus dropped down, as one picture.
Shot MenuShot(const char* name, int index) {
    return {std::string("frame-menu-") + name, Frame, [index](QWidget& window) {
                auto& frame = static_cast<MainWindow&>(window);
                QAction* entry = frame.menuBar()->actions().at(index);
                QMenu* menu = entry->menu();
                const QPoint at =
                    frame.menuBar()->actionGeometry(entry).bottomLeft() + frame.menuBar()->pos();
                menu->popup(frame.mapToGlobal(at));
                QTest::qWait(50);
                QPixmap picture = frame.grab();
                QPainter painter(&picture);
                painter.drawPixmap(at, menu->grab());
                menu->hide();
                return picture;
            }};
}

// The tray menu as it drops from the icon; the icon itself is on the
// pictures sheet.
QPixmap TrayMenuPicture(QWidget&) {
    static TrayIcon tray;
    QMenu* menu = tray.Menu();
    menu->popup(QPoint(0, 0));
    QTest::qWait(50);
    QPixmap picture = menu->grab();
    menu->hide();
    return picture;
}

}  // namespace

void AddShellShots(ShotList& shots) {
    shots.push_back({"splash", [] { return std::make_unique<SplashScreen>(); }, {}});
    shots.push_back({"frame-idle", Frame, {}});
    shots.push_back(MenuShot("file", 0));
    shots.push_back(MenuShot("plugins", 1));
    shots.push_back(MenuShot("tools", 2));
    shots.push_back(MenuShot("scanner", 3));
    shots.push_back(MenuShot("help", 4));
    shots.push_back({"tray-menu", [] { return std::make_unique<QWidget>(); }, TrayMenuPicture});
}

}  // namespace kaldra::gui::shots
