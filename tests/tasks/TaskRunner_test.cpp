// The window client's background work without a window: tasks on the pool
// whose results come back on the GUI thread only while their receiver
// lives, and the one prompter, which blocks only callers on a worker and
// releases them all at shutdown. No widget is made here, so this program
// runs under every sanitizer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/QtPrompter.h"
#include "dialogs/Tasks.h"
#include "kit/DialogKit.h"

namespace kaldra::gui {
namespace {

// Shows nothing: answers at once and records where it was asked.
struct ScriptedWindows {
    PromptAnswer answer = PromptAnswer::Yes;
    int shown = 0;
    QThread* shownOn = nullptr;

    QtPrompter::Windows Make() {
        QtPrompter::Windows windows;
        windows.ask = [this](const QString&, const QString&, PromptButtons, PromptIcon) {
            ++shown;
            shownOn = QThread::currentThread();
            return answer;
        };
        windows.askUnknownPlugins = [this](std::vector<UnknownPluginRow>) {
            ++shown;
            return UnknownPluginsChoice{UnknownPluginsAnswer::Isolate, true};
        };
        return windows;
    }
};

// No game folder: the unknown plugins' rows count nothing.
const std::string kNoGameFolder;

TEST(QtPrompter, AQuestionFromAWorkerWaitsForTheAnswer) {
    ScriptedWindows windows;
    QtPrompter prompter(kNoGameFolder, windows.Make());
    std::atomic<bool> returned{false};
    PromptAnswer answer = PromptAnswer::Cancel;
    std::thread worker([&] {
        answer = prompter.Ask("t", "q", PromptButtons::YesNo, PromptIcon::Question);
        returned = true;
    });
    // Until the GUI thread runs, the worker waits.
    while (prompter.Waiting() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned);
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 30000));
    prompter.Shutdown();  // lets the worker go even when the wait failed
    worker.join();
    EXPECT_EQ(answer, PromptAnswer::Yes);
    EXPECT_EQ(windows.shown, 1);
}

TEST(QtPrompter, OneMadeOnTheAskingWorkerShowsItsQuestionOnTheGuiThread) {
    // A prompter may be made on any thread, also on the one that asks.
    ScriptedWindows windows;
    std::atomic<bool> returned{false};
    PromptAnswer answer = PromptAnswer::Cancel;
    std::thread worker([&] {
        QtPrompter prompter(kNoGameFolder, windows.Make());
        answer = prompter.Ask("t", "q", PromptButtons::YesNo, PromptIcon::Question);
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 30000));
    worker.join();
    EXPECT_EQ(answer, PromptAnswer::Yes);
    EXPECT_EQ(windows.shown, 1);
    EXPECT_EQ(windows.shownOn, QCoreApplication::instance()->thread());
}

TEST(QtPrompter, AQuestionOnTheGuiThreadIsShownDirectly) {
    ScriptedWindows windows;
    windows.answer = PromptAnswer::Ok;
    QtPrompter prompter(kNoGameFolder, windows.Make());
    // A blocking queued call from the GUI thread would wait for itself.
    EXPECT_EQ(prompter.Ask("t", "q", PromptButtons::OkCancel, PromptIcon::None), PromptAnswer::Ok);
    bool remember = false;
    EXPECT_EQ(prompter.AskUnknownPlugins({"A"}, remember), UnknownPluginsAnswer::Isolate);
    EXPECT_TRUE(remember);
    EXPECT_EQ(windows.shown, 2);
}

TEST(QtPrompter, ShutdownReleasesAWaitingWorkerWithItsNo) {
    struct Case {
        PromptButtons buttons;
        PromptAnswer released;
    };
    const Case cases[] = {
        {PromptButtons::Ok, PromptAnswer::Ok},
        {PromptButtons::OkCancel, PromptAnswer::Cancel},
        {PromptButtons::YesNo, PromptAnswer::No},
        {PromptButtons::YesNoCancel, PromptAnswer::Cancel},
    };
    for (const Case& c : cases) {
        ScriptedWindows windows;
        QtPrompter prompter(kNoGameFolder, windows.Make());
        PromptAnswer answer = PromptAnswer::Yes;
        UnknownPluginsAnswer unknown = UnknownPluginsAnswer::Isolate;
        std::thread worker([&] {
            answer = prompter.Ask("t", "q", c.buttons, PromptIcon::None);
            bool remember = true;
            unknown = prompter.AskUnknownPlugins({"A"}, remember);
        });
        while (prompter.Waiting() == 0) {
            std::this_thread::yield();
        }
        prompter.Shutdown();  // the window is gone; the GUI never answers
        worker.join();
        EXPECT_EQ(answer, c.released);
        EXPECT_EQ(unknown, UnknownPluginsAnswer::Keep);
        // The queued question finds itself released and shows nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(windows.shown, 0);
    }
}

// A task whose dialog closed before it ended: its result is dropped, the
// dialog's memory is never touched, and waiting for the tasks returns.
TEST(Tasks, AResultForAReceiverThatIsGoneIsDropped) {
    auto gate = std::make_shared<kit::Gate>();
    auto* dialog = new QObject;
    bool delivered = false;
    RunTask(
        dialog,
        [gate] {
            gate->Wait();
            return 7;
        },
        [&delivered](QObject&, int) { delivered = true; });
    ASSERT_TRUE(kit::WaitUntil([&] { return gate->Reached(); }));
    delete dialog;
    gate->Open();
    WaitForTasks();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);

    // With the receiver alive the same task delivers on the GUI thread.
    QObject alive;
    QThread* deliveredOn = nullptr;
    RunTask(
        &alive, [] { return 1; }, [&](QObject&, int) { deliveredOn = QThread::currentThread(); });
    ASSERT_TRUE(kit::WaitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

// The application's end with a task waiting for an answer: the shutdown of
// the one prompter releases it, so waiting for the tasks ends.
TEST(Tasks, ShutdownReleasesATaskWaitingForAQuestion) {
    ScriptedWindows windows;
    QtPrompter prompter(kNoGameFolder, windows.Make());
    QObject receiver;
    PromptAnswer answer = PromptAnswer::Yes;
    RunTask(
        &receiver,
        [&prompter] { return prompter.Ask("t", "q", PromptButtons::YesNo, PromptIcon::None); },
        [&answer](QObject&, PromptAnswer given) { answer = given; });
    while (prompter.Waiting() == 0) {
        std::this_thread::yield();
    }
    prompter.Shutdown();
    WaitForTasks();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, PromptAnswer::No);
    EXPECT_EQ(windows.shown, 0);
}

}  // namespace
}  // namespace kaldra::gui
