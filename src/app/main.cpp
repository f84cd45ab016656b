#include <QApplication>

#include "app/Application.h"
#include "app/ClientStyle.h"
#include "app/Pictures.h"
#include "config/CrashReportSettings.h"
#include "config/StartupRules.h"
#include "platform/ProcessInfo.h"

int main(int argc, char** argv) {
    const kaldra::platform::CrashReporter crashReporter(
        kaldra::ClientCrashReportConfig(kaldra::platform::ExecutableFolder()));
    // The rules run before Qt starts, so a second instance ends without
    // touching the display.
    const kaldra::startup::StartupResult start = kaldra::startup::RunStartupRules(
        kaldra::platform::ExecutablePath(), kaldra::platform::OwnProgramFileName());
    if (start.outcome != kaldra::startup::StartupOutcome::Run) {
        return 0;
    }
    QApplication app(argc, argv);
    kaldra::gui::ApplyClientStyle(app);
    kaldra::gui::pictures::InitPictures();
    // Hidden to the tray is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    kaldra::gui::Application client(start.programFolder, kaldra::gui::RealStartupWindows());
    int exitCode = 0;
    if (!client.Start(exitCode)) {
        return exitCode;
    }
    QObject::connect(&client, &kaldra::gui::Application::finished, &app, &QApplication::quit);
    return app.exec();
}
