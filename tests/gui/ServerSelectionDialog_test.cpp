// The server selection dialog with a fake probe the test releases line by line.

#include "dialogs/ServerSelectionDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <map>
#include <memory>

#include "config/LocalSettings.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

using kit::Child;
using kit::Gate;
using kit::WaitUntil;

// The label text for a line whose probe has not ended yet.
const QString kMeasuring = QStringLiteral("正在获取网络延迟...");

// Answers each line once its gate is open; counts the lines probed.
struct FakeProbe {
    // The answer for each line. operator[] gives "" for a line with no entry, so a line left unset
    // answers with an empty string.
    std::map<int, std::string> latency;
    // One gate per line, so the line index must be 0 or 1.
    Gate gates[2];
    // Atomic because probes run on worker threads while the test reads the count.
    std::atomic<int> calls{0};

    LineProbe Probe() {
        // Captures this, so the FakeProbe must outlive every worker. The fixture holds it in a
        // shared_ptr, and its destructor opens both gates and drains the workers before the probe
        // is destroyed.
        return [this](int line) {
            ++calls;
            gates[line].Wait();
            return latency[line];
        };
    }
    void OpenAll() {
        gates[0].Open();
        gates[1].Open();
    }
};

class ServerSelectionTest : public ::testing::Test {
protected:
    // Blocked probes return only once their gates are open. Draining after that ensures that no
    // worker still touches probe or dir when the members are destroyed.
    ~ServerSelectionTest() override {
        probe->OpenAll();
        kit::DrainWorkers();
    }
    std::string StoredServer() const {
        return settings::ReadText(settings::GameSetPath(dir.Path()),
                                  {settings::kServer, "<none>", 16});
    }

    test::TempDir dir;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    ModalGuard guard;
};

TEST_F(ServerSelectionTest, OpensOnTelecomAndOkStoresItWithoutWaitingForLatency) {
    ServerSelectionDialog dialog(dir.Path(), probe->Probe());
    dialog.show();
    // Probes start only through StartProbes. NetcomAndOkStoresOne never calls it, so no probe runs
    // in that test.
    dialog.StartProbes();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择服务器"));
    EXPECT_TRUE(Child<QRadioButton>(dialog, "telecomRadioButton")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(dialog, "netcomRadioButton")->isChecked());
    EXPECT_EQ(Child<QLabel>(dialog, "telecomLatencyLabel")->text(), kMeasuring);
    EXPECT_EQ(Child<QLabel>(dialog, "netcomLatencyLabel")->text(), kMeasuring);
    EXPECT_EQ(Child<QPushButton>(dialog, "okButton")->text(), QStringLiteral("确定"));
    EXPECT_EQ(Child<QPushButton>(dialog, "cancelButton")->text(), QStringLiteral("取消"));

    // The probe is still running: OK does not wait for it.
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(StoredServer(), "0");
}

TEST_F(ServerSelectionTest, ShowsEachLineAsItsProbeEnds) {
    probe->latency = {{0, "35ms"}, {1, "120ms"}};
    ServerSelectionDialog dialog(dir.Path(), probe->Probe());
    dialog.show();
    dialog.StartProbes();
    auto* telecom = Child<QLabel>(dialog, "telecomLatencyLabel");
    auto* netcom = Child<QLabel>(dialog, "netcomLatencyLabel");

    probe->gates[0].Open();
    ASSERT_TRUE(WaitUntil([&] { return telecom->text() != kMeasuring; }));
    EXPECT_EQ(telecom->text(), QStringLiteral("(网络延迟：35ms)"));
    EXPECT_EQ(netcom->text(), kMeasuring) << "the lines are probed one after the other";

    probe->gates[1].Open();
    ASSERT_TRUE(WaitUntil([&] { return netcom->text() != kMeasuring; }));
    EXPECT_EQ(netcom->text(), QStringLiteral("(网络延迟：120ms)"));
}

TEST_F(ServerSelectionTest, ProbeWithoutANumberShowsZero) {
    // An empty answer shows 0ms. "4 (100% loss)," shows 4ms, taken from its leading number and not
    // from the 100.
    probe->latency = {{0, ""}, {1, "4 (100% loss),"}};
    ServerSelectionDialog dialog(dir.Path(), probe->Probe());
    dialog.show();
    dialog.StartProbes();
    probe->OpenAll();
    auto* netcom = Child<QLabel>(dialog, "netcomLatencyLabel");
    ASSERT_TRUE(WaitUntil([&] { return netcom->text() != kMeasuring; }));
    EXPECT_EQ(Child<QLabel>(dialog, "telecomLatencyLabel")->text(),
              QStringLiteral("(网络延迟：0ms)"));
    EXPECT_EQ(netcom->text(), QStringLiteral("(网络延迟：4ms)"));
}

TEST_F(ServerSelectionTest, NetcomAndOkStoresOne) {
    ServerSelectionDialog dialog(dir.Path(), probe->Probe());
    dialog.show();
    QTest::mouseClick(Child<QRadioButton>(dialog, "netcomRadioButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.Model().line, 1);
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(StoredServer(), "1");
}

TEST_F(ServerSelectionTest, CancelAndEscapeWriteNothing) {
    for (const bool escape : {false, true}) {
        ServerSelectionDialog dialog(dir.Path(), probe->Probe());
        dialog.show();
        QTest::mouseClick(Child<QRadioButton>(dialog, "netcomRadioButton"), Qt::LeftButton);
        if (escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(Child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // A rejected dialog writes nothing, so no GameSet.ini is created at all.
        EXPECT_FALSE(platform::FileExists(settings::GameSetPath(dir.Path())));
    }
}

TEST_F(ServerSelectionTest, ClosingDuringAProbeLeavesNoUpdateAndProbesNoFurther) {
    probe->latency = {{0, "35ms"}, {1, "120ms"}};
    auto dialog = std::make_unique<ServerSelectionDialog>(dir.Path(), probe->Probe());
    dialog->show();
    dialog->StartProbes();
    ASSERT_TRUE(WaitUntil([&] { return probe->gates[0].Reached(); }));
    dialog->reject();
    dialog.reset();
    probe->OpenAll();
    kit::DrainWorkers();
    EXPECT_EQ(probe->calls.load(), 1) << "the netcom line is not probed after the close";
}

}  // namespace
}  // namespace kaldra::gui
