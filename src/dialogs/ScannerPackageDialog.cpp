/*
 * Downloads the scanner package while showing a progress bar and a cancel button. Start creates a
 * shared Job that holds the download engine and acts as the progress sink, runs the fetch on a
 * worker through RunTask, and receives the result in Finish. Progress records travel from the
 * worker to ShowProgress through the Job. Cancelling, by the button or by destroying the dialog
 * early, stops the engine through the Job. RunScannerOffer chains the licence offer to this
 * dialog.
 */
#include "dialogs/ScannerPackageDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

#include "dialogs/ScannerLicenceDialog.h"
#include "dialogs/Tasks.h"
#include "net/CHttpDownloader.h"
#include "net/ProgressSink.h"
#include "update/ClientState.h"

namespace kaldra::gui {

// What the worker shares with the dialog: the engine (alive until the worker
// ends, whatever happens to the dialog) and the newest progress record. At
// most one progress call is on its way to the GUI thread at a time.
struct ScannerPackageDialog::Job : ProgressSink {
    CHttpDownloader engine;
    QPointer<ScannerPackageDialog> dialog;
    std::mutex mutex;
    DownloadProgress latest;
    // Set while a progress post is queued; cleared on the GUI thread just before the record is
    // shown.
    std::atomic<bool> pending{false};
    std::atomic<bool> cancelled{false};

    // The engine clears its stop request when a download starts, so a cancel
    // that came before the transfer began is repeated at its first record.
    void Cancel() {
        cancelled = true;
        engine.Stop();
    }

    void OnDownloadProgress(const DownloadProgress& progress) override {
        if (cancelled) {
            engine.Stop();
            return;
        }
        {
            std::lock_guard lock(mutex);
            // The worker only overwrites the newest record; older records not yet shown are
            // dropped.
            latest = progress;
        }
        // Coalesces posts. If three records arrive before the GUI runs the queued call, only the
        // first one posts; the other two just replace latest, and the GUI shows the third.
        if (pending.exchange(true)) {
            return;
        }
        PostToGui(dialog, [this](ScannerPackageDialog& target) {
            DownloadProgress copy;
            {
                std::lock_guard lock(mutex);
                copy = latest;
            }
            // Cleared after the copy, so a record stored after this point posts again instead of
            // waiting behind this one.
            pending = false;
            target.ShowProgress(copy);
        });
    }
};

PackageFetch DefaultPackageFetch(const std::string& programFolder) {
    // The folder is captured by value, so the function can outlive the caller's string.
    return [programFolder](CHttpDownloader& engine, ProgressSink* sink) {
        return FetchScannerPackage(programFolder, engine, sink);
    };
}

ScannerPackageDialog::ScannerPackageDialog(PackageFetch fetch, QWidget* parent)
    : QDialog(parent), m_fetch(std::move(fetch)) {
    setObjectName(QStringLiteral("scannerPackageDialog"));
    setWindowTitle(QStringLiteral("Morvik贝壳木马专杀"));

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("packageProgressBar"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setAccessibleName(QStringLiteral("下载进度"));
    m_bar->setFixedWidth(300);
    m_size = new QLabel(QStringLiteral("0KB/0KB"), this);
    m_size->setObjectName(QStringLiteral("sizeLabel"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &ScannerPackageDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_size);
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    cancel->setFocus();
}

ScannerPackageDialog::~ScannerPackageDialog() {
    // Once Finish has run the worker is over, so only an unfinished download needs stopping.
    if (m_job && !m_finished) {
        m_job->Cancel();
    }
}

void ScannerPackageDialog::Start() {
    // Start runs at most once per dialog, and not at all with an empty fetch.
    if (m_job || !m_fetch) {
        return;
    }
    m_job = std::make_shared<Job>();
    // The QPointer lets PostToGui reach the dialog only while the dialog exists.
    m_job->dialog = this;
    // The job (and so the engine) lives until the fetch has ended, whatever
    // happens to the dialog.
    RunTask(
        this, [job = m_job, fetch = m_fetch] { return fetch(job->engine, job.get()); },
        [](ScannerPackageDialog& dialog, const ScannerPackageResult& result) {
            dialog.Finish(result);
        });
}

void ScannerPackageDialog::ShowProgress(const DownloadProgress& progress) {
    // A record that arrives after the result must not overwrite the final display.
    if (m_finished) {
        return;
    }
    m_size->setText(QString::fromStdString(ScannerProgressText(progress)));
    m_bar->setValue(ScannerProgressPercent(progress));
}

void ScannerPackageDialog::Finish(const ScannerPackageResult& result) {
    m_result = result;
    m_finished = true;
    // After reject the dialog is hidden, so a late result is only stored and the dialog is not
    // accepted.
    if (isVisible()) {
        accept();
    }
}

void ScannerPackageDialog::reject() {
    if (m_job && !m_finished) {
        m_job->Cancel();
    }
    // The cancel is sent before closing, so the transfer stops even though the dialog no longer
    // waits for the worker.
    QDialog::reject();
}

ScannerOfferResult RunScannerOffer(QWidget* parent, const ClientState& state) {
    ScannerOfferResult offer;
    {
        // The licence dialog lives in its own scope, so it is destroyed before the package dialog
        // opens.
        ScannerLicenceDialog licence(DefaultLicenceFetch(state.startup.remoteSettings), parent);
        licence.StartLicenceFetch();
        // Both an Accepted result and a checked agreement box are needed.
        offer.accepted = licence.exec() == QDialog::Accepted && licence.Model().agreed;
    }
    if (!offer.accepted) {
        return offer;
    }
    ScannerPackageDialog package(DefaultPackageFetch(state.programFolder), parent);
    package.Start();
    package.exec();
    // completed is false when the user cancelled before Finish ran; package then holds the default
    // result.
    offer.completed = package.Finished();
    offer.package = package.Result();
    return offer;
}

}  // namespace kaldra::gui
