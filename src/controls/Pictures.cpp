/*
 * Names the SVG pictures compiled into the program. Fixed constants cover the single pictures, and
 * toolbar paths are built from a name and a state. InitPictures registers the resource bundle,
 * which must happen before any of these paths can be opened.
 */
#include "controls/Pictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitPictureResources() {
    Q_INIT_RESOURCE(pictures);
}

namespace kaldra::gui::pictures {

QString ToolbarPicture(const QString& name, bool active) {
    // ("login", true) gives ":/pictures/toolbar-login-active.svg". With false the second argument
    // is empty, giving toolbar-login.svg.
    return QStringLiteral(":/pictures/toolbar-%1%2.svg")
        .arg(name, active ? QStringLiteral("-active") : QString());
}

const QStringList& ToolbarNames() {
    // The list is built once, on the first call, and then returned by reference.
    static const QStringList names = {
        QStringLiteral("login"),           QStringLiteral("logout"),
        QStringLiteral("backup-download"), QStringLiteral("backup-upload"),
        QStringLiteral("plugins"),         QStringLiteral("settings"),
        QStringLiteral("scanner"),         QStringLiteral("cleanup"),
    };
    return names;
}

QStringList AllPictures() {
    // There are five fixed pictures, plus two for each of the eight toolbar names, giving 21
    // paths.
    QStringList all = {kAppIcon, kTrayIcon, kSplash, kWizardIcon, kReducedMode};
    for (const QString& name : ToolbarNames()) {
        all << ToolbarPicture(name, false) << ToolbarPicture(name, true);
    }
    return all;
}

void InitPictures() {
    InitPictureResources();
}

}  // namespace kaldra::gui::pictures
