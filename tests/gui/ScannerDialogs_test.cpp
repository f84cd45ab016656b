// The scanner offer: the licence read in the background, the agreement box,
// and the package fetch with its progress and cancel.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "dialogs/ScannerLicenceDialog.h"
#include "dialogs/ScannerPackageDialog.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "net/CHttpDownloader.h"
#include "net/ProgressSink.h"
#include "support/TempDir.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra::gui {
namespace {

using kit::Child;
using kit::Gate;
using kit::WaitUntil;

// The destructor opens the gate and waits for the workers, so no background job stays blocked on
// the gate once the test ends.
class ScannerDialogsTest : public ::testing::Test {
protected:
    ~ScannerDialogsTest() override {
        gate->Open();
        kit::DrainWorkers();
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ModalGuard guard;
};

TEST_F(ScannerDialogsTest, LicenceArrivesInTheBackgroundAndTheBoxGatesTheButtons) {
    // The lambda holds its own shared_ptr, so the gate lives as long as any worker that may still
    // wait on it.
    auto gateCopy = gate;
    // The licence fetch blocks on the gate. The checks before gate->Open therefore see the dialog
    // before any text has arrived: the box is empty but Download is already usable.
    ScannerLicenceDialog dialog([gateCopy] {
        gateCopy->Wait();
        return std::string("第一条\r\n第二条\r\n");
    });
    dialog.show();
    dialog.StartLicenceFetch();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("木马专杀"));
    auto* licence = Child<QPlainTextEdit>(dialog, "licenceTextEdit");
    EXPECT_TRUE(licence->isReadOnly());
    EXPECT_TRUE(licence->toPlainText().isEmpty());
    auto* agree = Child<QCheckBox>(dialog, "agreeCheckBox");
    auto* download = Child<QPushButton>(dialog, "downloadButton");
    auto* cancel = Child<QPushButton>(dialog, "cancelButton");
    EXPECT_TRUE(agree->isChecked());
    EXPECT_TRUE(download->isEnabled());

    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return !licence->toPlainText().isEmpty(); }));
    EXPECT_TRUE(licence->toPlainText().startsWith(QStringLiteral("第一条")));

    // Unchecking the box disables both Download and Cancel. Checking it again enables Download,
    // and clicking Download accepts the dialog with agreed set.
    QTest::mouseClick(agree, Qt::LeftButton);
    EXPECT_FALSE(download->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    QTest::mouseClick(agree, Qt::LeftButton);
    EXPECT_TRUE(download->isEnabled());
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Model().agreed);
}

TEST_F(ScannerDialogsTest, PackageProgressShowsSizesAndTheEndClosesTheDialog) {
    auto gateCopy = gate;
    // The fetch reports pieces from 0 to 1 MiB in 64 KiB steps against a 2 MiB total, then blocks.
    // The last report is 1024 KiB of 2048 KiB, so the label reads "1024KB/2048KB" and the bar
    // shows 50.
    ScannerPackageDialog dialog([gateCopy](CHttpDownloader&, ProgressSink* sink) {
        DownloadProgress progress;
        progress.kind = kProgressPiece;
        progress.totalSize = 2048 * 1024;
        for (std::int64_t done = 0; done <= 1024 * 1024; done += 64 * 1024) {
            progress.doneSize = done;
            sink->OnDownloadProgress(progress);
        }
        gateCopy->Wait();
        ScannerPackageResult result;
        result.outcome = ScannerPackageOutcome::Installed;
        result.downloadResult = kDownloadDone;
        return result;
    });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Morvik贝壳木马专杀"));
    auto* size = Child<QLabel>(dialog, "sizeLabel");
    auto* bar = Child<QProgressBar>(dialog, "packageProgressBar");
    EXPECT_EQ(bar->value(), 0);
    dialog.Start();
    ASSERT_TRUE(WaitUntil([&] { return size->text() == QStringLiteral("1024KB/2048KB"); }));
    EXPECT_EQ(bar->value(), 50);
    // The dialog stays open while the fetch is blocked. It closes only once the result comes back.
    EXPECT_TRUE(dialog.isVisible());

    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return dialog.Finished(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result().outcome, ScannerPackageOutcome::Installed);
}

TEST_F(ScannerDialogsTest, CancelStopsTheTransferAndClosesAtOnce) {
    // A package server that sends the first 64 KiB of a 1 MiB package, then
    // waits for the test before it sends the rest.
    test::FakeHttpServer server;
    server.AddConnection(
        {test::FakeStep::ReadRequest(),
         test::FakeStep::Send(test::FakeHttpServer::Response(
             "HTTP/1.1 200 OK", {"Content-Length: 1048576"}, std::string(64 * 1024, 'z'))),
         test::FakeStep::WaitGate("rest"),
         test::FakeStep::Send(std::string(1024 * 1024 - 64 * 1024, 'z')), test::FakeStep::Close()});
    test::TempDir program;
    program.WriteFile("InstallSet.ini", "[Install]\r\nScannerPackageUrl=" +
                                            server.Url("/beikescan-morvik.zip") + "\r\n");
    // -100 means the fetch never returned. The value is atomic because a worker thread writes it
    // while the test thread reads it, and it sits in a shared_ptr so it outlives the dialog.
    auto outcome = std::make_shared<std::atomic<int>>(-100);
    PackageFetch real = DefaultPackageFetch(program.Path());
    auto dialog = std::make_unique<ScannerPackageDialog>(
        [real, outcome](CHttpDownloader& engine, ProgressSink* sink) {
            const ScannerPackageResult result = real(engine, sink);
            *outcome = DownloadResultNumber(result.downloadResult.value_or(kDownloadInternal));
            return result;
        });
    dialog->show();
    dialog->Start();
    auto* size = Child<QLabel>(*dialog, "sizeLabel");
    ASSERT_TRUE(WaitUntil([&] { return size->text() == QStringLiteral("64KB/1024KB"); }));
    // 64 of 1024 KiB is 6.25 percent, which the bar shows as 6.
    EXPECT_EQ(Child<QProgressBar>(*dialog, "packageProgressBar")->value(), 6);

    // Cancel hides and rejects the dialog at once, without waiting for the transfer running on the
    // worker.
    QTest::mouseClick(Child<QPushButton>(*dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The dialog is destroyed while the transfer is still waiting for the rest. The worker keeps
    // its own copies of real and outcome.
    dialog.reset();
    // The engine notices the stop at its next piece.
    server.OpenGate("rest");
    // After the rest of the package is sent, waiting for the workers lets the fetch return, and
    // its result must be kDownloadStopped.
    kit::DrainWorkers();
    EXPECT_EQ(outcome->load(), DownloadResultNumber(kDownloadStopped));
}

// The empty program folder has no InstallSet.ini, so the real fetch finds no package address and
// ends with NoAddress.
TEST_F(ScannerDialogsTest, WithoutAPackageAddressTheRealFetchEndsAtOnce) {
    test::TempDir program;
    ScannerPackageDialog dialog(DefaultPackageFetch(program.Path()));
    dialog.show();
    dialog.Start();
    ASSERT_TRUE(WaitUntil([&] { return dialog.Finished(); }));
    EXPECT_EQ(dialog.Result().outcome, ScannerPackageOutcome::NoAddress);
}

}  // namespace
}  // namespace kaldra::gui
