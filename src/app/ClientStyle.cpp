#include "app/ClientStyle.h"

#include <QApplication>
#include <QFont>

namespace kaldra::gui {

void ApplyClientStyle(QApplication& app) {
    QFont font(QString::fromLatin1(kClientFontFamily), kClientFontPointSize);
    app.setFont(font);
    // Fusion looks the same on every desktop, so screenshots show what
    // players see.
    app.setStyle(QStringLiteral("Fusion"));
}

}  // namespace kaldra::gui
