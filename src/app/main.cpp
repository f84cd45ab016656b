/*
 * Entry point of the windowed client. It answers the informational options, prepares the client's
 * folders and crash reporting, and applies the start-up rules, all before the QApplication exists.
 * After that it builds the application and its style, pictures and optional status log, starts the
 * client, and runs the event loop until the client's finished signal quits it. Usage errors exit
 * with 2 and setup failures with 1.
 */
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/Application.h"
#include "app/ClientStyle.h"
#include "app/StatusLog.h"
#include "config/ClientBuild.h"
#include "config/ClientFolders.h"
#include "config/CrashReportSettings.h"
#include "controls/Pictures.h"
#include "controls/WebPane.h"
#include "platform/ProcessInfo.h"
#include "platform/UserDataFolder.h"
#include "update/StartupRules.h"

int main(int argc, char** argv) {
    // For scripts that drive the window: where to append the status lines.
    const char* statusLogPath = nullptr;
    // Answered before anything starts, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        // The loop only reads the arguments; argc and argv reach QApplication unchanged.
        const std::string_view arg = argv[i];
        if (arg == "--status-log") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "MorvikCj: --status-log needs a file name\n");
                return 2;
            }
            // The pre-increment consumes the file name, so it is never tested as an option.
            statusLogPath = argv[++i];
            continue;
        }
        if (arg == "--version") {
            std::printf("%s\n", kaldra::kClientVersion);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: MorvikCj [--help | --version | --status-log FILE]\n\n"
                "Keeps the add-ons of the game Kaldra up to date, with a window.\n"
                "morvikcj is the same client for terminals and scripts.\n\n"
                "  --status-log FILE  (debugging) append every status line to FILE\n");
            return 0;
        }
    }
    const kaldra::ClientFolders folders = kaldra::FindClientFolders();
    if (!kaldra::PrepareClientFolders(folders)) {
        // When the path itself is empty, a platform hint is printed instead of an empty name.
        const std::string what = folders.programFolder.empty()
                                     ? std::string(kaldra::platform::MissingUserDataFolderHint())
                                     : folders.programFolder;
        std::fprintf(stderr, "MorvikCj: no folder for the client's files (%s)\n", what.c_str());
        return 1;
    }
    // The reporter lives until main returns, around everything that follows.
    const kaldra::platform::CrashReporter crashReporter(
        kaldra::ClientCrashReportConfig(folders.programFolder));
    // The rules run before Qt starts, so a second instance ends without
    // touching the display.
    const kaldra::StartupResult start =
        kaldra::RunStartupRules(kaldra::platform::ExecutablePath(), folders.programFolder,
                                kaldra::platform::OwnProgramFileName());
    // Any outcome other than Run ends quietly with 0.
    if (start.outcome != kaldra::StartupRulesOutcome::Run) {
        return 0;
    }
    kaldra::gui::PrepareWebPane();
    QApplication app(argc, argv);
    kaldra::gui::ApplyClientStyle(app);
    kaldra::gui::pictures::InitPictures();
    // Hidden to the tray is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    // The folder comes from the start-up rules' answer, not from the folders found earlier.
    kaldra::gui::Application client(start.programFolder, kaldra::gui::RealStartupWindows());
    std::unique_ptr<kaldra::gui::StatusLog> statusLog;
    if (statusLogPath != nullptr) {
        statusLog = std::make_unique<kaldra::gui::StatusLog>(QString::fromLocal8Bit(statusLogPath),
                                                             client.Client());
        // The check comes before Start, so a log that cannot be opened ends the program before
        // anything runs.
        if (!statusLog->IsOpen()) {
            std::fprintf(stderr, "MorvikCj: cannot append to the status log %s\n", statusLogPath);
            return 2;
        }
    }
    int exitCode = 0;
    // When Start fails, it has set the exit code to return.
    if (!client.Start(exitCode)) {
        return exitCode;
    }
    // The quit is wired only after a successful Start, and app.exec's result becomes the exit
    // code.
    QObject::connect(&client, &kaldra::gui::Application::finished, &app, &QApplication::quit);
    return app.exec();
}
