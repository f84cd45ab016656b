#include "app/Pictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitPictureResources() {
    Q_INIT_RESOURCE(pictures);
}

namespace kaldra::gui::pictures {

QString ToolbarPicture(const QString& name, bool active) {
    return QStringLiteral(":/pictures/toolbar-%1%2.svg")
        .arg(name, active ? QStringLiteral("-active") : QString());
}

void InitPictures() {
    InitPictureResources();
}

}  // namespace kaldra::gui::pictures
