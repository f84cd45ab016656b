#include "app/SplashScreen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <thread>

#include "app/Pictures.h"
#include "config/ClientBuild.h"

namespace kaldra::gui {

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splashWidget"));
    setWindowTitle(QString::fromUtf8(kClientTitle));
    setAccessibleName(QString::fromUtf8(kClientTitle));
    setFixedSize(500, 308);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QSvgRenderer picture(pictures::kSplash);
    picture.render(&painter, QRectF(rect()));
}

void SplashScreen::Run(std::function<void()> work) {
    show();
    QEventLoop loop;
    // The loop outlives the thread: Run joins before returning.
    std::thread worker([work = std::move(work), &loop] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    hide();
}

}  // namespace kaldra::gui
