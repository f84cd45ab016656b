// The threading rule of the window client: view calls never block and
// progress is merged. The questions and the task runner: tests/tasks.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/QtPrompter.h"
#include "dialogs/Tasks.h"
#include "kit/DialogKit.h"
#include "kit/MainFormRig.h"

namespace kaldra::gui {
namespace {

// The worker makes 20000 progress calls and is joined before the GUI thread handles any event, so
// exactly one signal of each kind means pending updates are merged into one post that carries the
// latest value.
TEST(UpdateClient, TenThousandProgressCallsMakeABoundedNumberOfPosts) {
    test::ClientHost host;
    UpdateClient& view = host.client;
    int fileSignals = 0;
    int overallSignals = 0;
    int lastFile = -1;
    QObject::connect(&view, &UpdateClient::fileProgressChanged, &view, [&](int percent) {
        ++fileSignals;
        lastFile = percent;
    });
    QObject::connect(&view, &UpdateClient::overallProgressChanged, &view,
                     [&](int) { ++overallSignals; });
    // i % 101 cycles through 0..100 and i / 100 climbs to 99 at i = 9999; the closing call after
    // the loop makes 100 the value the single file signal must carry.
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i) {
            view.SetFileProgress(i % 101);
            view.SetOverallProgress(i / 100);
        }
        view.SetFileProgress(100);
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileSignals, 1);
    EXPECT_EQ(overallSignals, 1);
    EXPECT_EQ(lastFile, 100);
}

TEST(UpdateClient, CallsFromAWorkerReturnAtOnceAndArriveInOrder) {
    test::ClientHost host;
    UpdateClient& view = host.client;
    QStringList seen;
    QObject::connect(&view, &UpdateClient::statusTextChanged, &view,
                     [&](const QString& text) { seen << text; });
    std::thread worker([&] {
        view.SetStatusText("正在下载更新：甲");
        view.SetStatusText("已经更新成功1个文件！");
    });
    // Nothing is delivered before processEvents, so the calls only queued work for the GUI thread;
    // once events run, both texts arrive in the order the worker made the calls.
    worker.join();  // returned although the GUI thread did not run
    EXPECT_TRUE(seen.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("正在下载更新：甲"),
                                 QStringLiteral("已经更新成功1个文件！")}));
}

}  // namespace
}  // namespace kaldra::gui
