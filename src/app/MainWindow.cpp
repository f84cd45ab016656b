#include "app/MainWindow.h"

#include "config/ClientBuild.h"

namespace kaldra::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kClientTitle));
    resize(780, 560);
}

}  // namespace kaldra::gui
