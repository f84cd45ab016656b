// Renders every window of the client in its states to PNG files, without a
// display: kaldra_screenshots OUTPUT_FOLDER [NAME_FILTER]

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "Shots.h"
#include "app/ClientStyle.h"
#include "controls/Pictures.h"
#include "controls/WebPane.h"

namespace kaldra::gui::shots {

// Each call makes a new numbered subfolder (1/, 2/, and so on) under one temporary root created on
// first use; the root and everything in it go away when the static QTemporaryDir is destroyed at
// exit. The path ends in a slash, so callers append file names directly.
std::string ScratchFolder() {
    static QTemporaryDir root;
    static int next = 0;
    const QString path = root.path() + QStringLiteral("/%1/").arg(++next);
    QDir().mkpath(path);
    return path.toStdString();
}

}  // namespace kaldra::gui::shots

int main(int argc, char** argv) {
    // As the client does: the browser engine needs this before Qt starts.
    kaldra::gui::PrepareWebPane();
    QApplication app(argc, argv);
    kaldra::gui::ApplyClientStyle(app);
    kaldra::gui::pictures::InitPictures();
    // The usage check comes after Qt start-up, so it exits with 2 only once the application, style
    // and pictures exist.
    if (argc < 2) {
        std::fprintf(stderr, "usage: kaldra_screenshots OUTPUT_FOLDER [NAME_FILTER]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // An empty filter keeps every shot; otherwise only names that contain it as a substring are
    // rendered.
    const std::string filter = argc > 2 ? argv[2] : "";
    QDir().mkpath(out);

    using namespace kaldra::gui::shots;
    ShotList shots;
    AddShellShots(shots);
    AddWizardShots(shots);
    AddSettingsShots(shots);
    AddDialogShots(shots);
    AddMainFormShots(shots);
    AddPictureShots(shots);

    int failed = 0;
    for (const Shot& shot : shots) {
        if (!filter.empty() && shot.name.find(filter) == std::string::npos) {
            continue;
        }
        std::unique_ptr<QWidget> window = shot.make();
        if (!window) {
            std::fprintf(stderr, "%s: not made\n", shot.name.c_str());
            ++failed;
            continue;
        }
        window->show();
        // The short wait lets posted events, layout and painting run before the grab.
        QTest::qWait(50);
        // A shot with its own grab function picks what goes into the picture, such as a menu drawn
        // over the frame.
        const QPixmap picture = shot.grab ? shot.grab(*window) : window->grab();
        const QString file = out + QStringLiteral("/%1.png").arg(QString::fromStdString(shot.name));
        if (!picture.save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", shot.name.c_str(), qPrintable(file));
            ++failed;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
    }
    // The exit status is 1 if any shot was not made or not saved, 0 otherwise; 2 comes only from
    // missing arguments.
    return failed == 0 ? 0 : 1;
}
