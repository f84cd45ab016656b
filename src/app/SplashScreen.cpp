/*
 * A frameless splash centred on the primary screen that paints its SVG over the whole widget. Run
 * shows it and hands the work to RunTask. A local event loop then spins until the task's
 * completion callback quits it, and the splash is hidden afterwards.
 */
#include "app/SplashScreen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>

#include "config/ClientBuild.h"
#include "controls/Pictures.h"
#include "dialogs/Tasks.h"

namespace kaldra::gui {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splashWidget"));
    setWindowTitle(QString::fromUtf8(kClientTitle));
    setAccessibleName(QString::fromUtf8(kClientTitle));
    setFixedSize(500, 308);
    // Without a primary screen the splash keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The renderer is rebuilt on every paint and scaled to the fixed 500 x 308 rect.
    QSvgRenderer picture(pictures::kSplash);
    picture.render(&painter, QRectF(rect()));
}

void SplashScreen::Run(std::function<void()> work) {
    show();
    QEventLoop loop;
    // The loop ends when the task's end is delivered, so the task is over
    // before Run returns.
    RunTask(
        &loop,
        [work = std::move(work)] {
            work();
            // The result only lets RunTask call its completion callback, which ignores the value.
            return true;
        },
        [](QEventLoop& done, bool) { done.quit(); });
    loop.exec();
    hide();
}

}  // namespace kaldra::gui
