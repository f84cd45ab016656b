#include <QApplication>

#include "app/MainWindow.h"
#include "config/CrashReportSettings.h"
#include "platform/ProcessInfo.h"

int main(int argc, char** argv) {
    const kaldra::platform::CrashReporter crashReporter(
        kaldra::ClientCrashReportConfig(kaldra::platform::ExecutableFolder()));
    QApplication app(argc, argv);
    kaldra::gui::MainWindow window;
    window.show();
    return app.exec();
}
