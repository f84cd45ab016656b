#pragma once
// Work that may block (network, disk, a child process) runs on the global
// thread pool; its result comes back to the GUI thread as a queued call and
// is dropped when the receiver is gone by then. The application object is
// the context of the queued call: it outlives the pool, whose tasks it waits
// for when it is destroyed.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <utility>

namespace kaldra::gui {

// Runs fn(args) on the GUI thread later, unless receiver is gone by then.
// Callable from any thread.
template <typename Receiver, typename Fn>
void PostToGui(const QPointer<Receiver>& receiver, Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [receiver, fn = std::move(fn)]() mutable {
            if (Receiver* target = receiver.data()) {
                fn(*target);
            }
        },
        Qt::QueuedConnection);
}

// Runs work() on a pool thread, then done(receiver, result) on the GUI
// thread while receiver lives. work must not touch widgets.
template <typename Receiver, typename Work, typename Done>
void RunInBackground(Receiver* receiver, Work work, Done done) {
    QPointer<Receiver> guard(receiver);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            PostToGui(guard, [result = std::move(result), done = std::move(done)](
                                 Receiver& target) mutable { done(target, std::move(result)); });
        });
}

}  // namespace kaldra::gui
