#pragma once
// Small helpers of the dialog tests: children by object name, waiting for
// what a worker posts back, and letting the pool's workers end before a test
// leaves.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kaldra::gui::kit {

// The child of that name and type; fails the test when it is missing.
template <typename T>
T* Child(const QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << "no child " << name;
    return child;
}

// Processes events until done() holds or timeoutMs passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Waits until no pool worker runs any more (posted results processed).
void DrainWorkers();

// A gate a fake worker waits at until the test opens it.
class Gate {
public:
    void Open();
    // Returns false when the gate stayed shut for timeoutMs.
    bool Wait(int timeoutMs = 20000);
    bool Reached() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_reached = false;
};

}  // namespace kaldra::gui::kit
