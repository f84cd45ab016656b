#include "app/StatusLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include "kit/MainFormRig.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

// Status texts reach the log as lines, appended to what the file held.
TEST(StatusLog, AppendsEveryStatusTextAsOneLine) {
    kaldra::test::TempDir dir;
    const std::string path = dir.WriteFile("status.txt", "earlier\n");
    gui::test::ClientHost host;
    UpdateClient& view = host.client;
    StatusLog log(QString::fromStdString(path), view);
    ASSERT_TRUE(log.IsOpen());
    view.SetStatusText("正在下载更新：插件");
    view.SetStatusText("two\nlines");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dir.ReadFile("status.txt") == "earlier\n正在下载更新：插件\ntwo lines\n"; },
        10000))
        << dir.ReadFile("status.txt");
}

// Whatever is planted at the log's name is refused at once: a link's target
// stays untouched (or unmade), and a FIFO without a reader cannot hold the
// window client before it starts.
TEST(StatusLog, RefusesALinkAPipeOrAFolderAtItsName) {
    struct Case {
        const char* what;
        void (*plant)(const kaldra::test::TempDir& dir, const std::string& name);
    };
    const Case cases[] = {
        {"link to a file",
         [](const kaldra::test::TempDir& dir, const std::string& name) {
             ASSERT_EQ(::symlink((dir / "target.txt").c_str(), name.c_str()), 0);
         }},
        {"dangling link",
         [](const kaldra::test::TempDir& dir, const std::string& name) {
             ASSERT_EQ(::symlink((dir / "absent.txt").c_str(), name.c_str()), 0);
         }},
        {"fifo", [](const kaldra::test::TempDir&,
                    const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        {"folder", [](const kaldra::test::TempDir&,
                      const std::string& name) { ASSERT_TRUE(platform::CreateFolder(name)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kaldra::test::TempDir dir;
        dir.WriteFile("target.txt", "keep");
        const std::string name = dir / "status.txt";
        c.plant(dir, name);
        gui::test::ClientHost host;
        UpdateClient& view = host.client;
        StatusLog log(QString::fromStdString(name), view);
        EXPECT_FALSE(log.IsOpen());
        view.SetStatusText("x");
        QCoreApplication::processEvents();
        EXPECT_EQ(dir.ReadFile("target.txt"), "keep");
        EXPECT_FALSE(platform::PathExists(dir / "absent.txt"));
    }
}

}  // namespace
}  // namespace kaldra::gui
