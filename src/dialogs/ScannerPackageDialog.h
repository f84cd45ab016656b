#pragma once
// The scanner package fetch with its progress: the signed package is
// downloaded, checked and unpacked on a worker; "取消" stops the transfer
// and closes the dialog at once (the worker ends on its own).

#include <QDialog>
#include <functional>
#include <string>

#include "net/DownloadProgress.h"
#include "scanner/ScannerPackage.h"

class QLabel;
class QProgressBar;

namespace kaldra {
struct ClientState;
}

namespace kaldra::gui {

// The fetch, on a worker: engine to stop, sink for progress.
using PackageFetch =
    std::function<ScannerPackageResult(CHttpDownloader& engine, ProgressSink* sink)>;

// FetchScannerPackage into the program folder.
PackageFetch DefaultPackageFetch(const std::string& programFolder);

class ScannerPackageDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScannerPackageDialog(PackageFetch fetch, QWidget* parent = nullptr);
    ~ScannerPackageDialog() override;

    void Start();
    bool Finished() const { return m_finished; }
    const ScannerPackageResult& Result() const { return m_result; }

    // On the GUI thread.
    void ShowProgress(const DownloadProgress& progress);
    void Finish(const ScannerPackageResult& result);

    void reject() override;

private:
    struct Job;

    PackageFetch m_fetch;
    std::shared_ptr<Job> m_job;
    bool m_finished = false;
    ScannerPackageResult m_result;
    QProgressBar* m_bar = nullptr;
    QLabel* m_size = nullptr;
};

struct ScannerOfferResult {
    bool accepted = false;   // "下载并使用" pressed
    bool completed = false;  // the fetch ran to its end (not cancelled)
    ScannerPackageResult package;
};

// The scanner command with a scanner file missing: the offer, then the fetch.
ScannerOfferResult RunScannerOffer(QWidget* parent, const ClientState& state);

}  // namespace kaldra::gui
