#pragma once
// The borderless 500 x 308 picture shown while a worker fetches the remote
// settings and the catalogue. Run() returns when the worker is done, with the
// event loop running all the while.

#include <QWidget>
#include <functional>

namespace kaldra::gui {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

    // Shows the splash, runs work on a worker thread and returns once it
    // ended; the splash is hidden then.
    void Run(std::function<void()> work);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kaldra::gui
