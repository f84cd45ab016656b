#pragma once
// The one way the window client runs work that may block (network, disk, a
// child process): a task on a pool, its result back on the GUI thread as a
// queued call, dropped when the receiver is gone by then. Tasks take values,
// never the client's state by reference; the application waits for them
// (WaitForTasks) before what they reach goes away.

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
// pool: the shared one unless the caller waits for its own.
template <typename Receiver, typename Work, typename Done>
void RunTask(Receiver* receiver, Work work, Done done,
             QThreadPool* pool = QThreadPool::globalInstance()) {
    QPointer<Receiver> guard(receiver);
    pool->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        PostToGui(guard, [result = std::move(result), done = std::move(done)](
                             Receiver& target) mutable { done(target, std::move(result)); });
    });
}

// Blocks until every task on the shared pool has ended (the application's
// end; questions must have been released before).
inline void WaitForTasks() {
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace kaldra::gui
