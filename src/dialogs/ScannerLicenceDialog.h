#pragma once
// The offer of the scanner module: its licence text (read in the background),
// the agreement box and "下载并使用".

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kaldra {
struct RemoteSettings;
}

namespace kaldra::gui {

// Reads the licence text (UTF-8, "" on failure). Called on a worker.
using LicenceFetch = std::function<std::string()>;

// The licence from XIEYI_URL of the remote settings (a copy is taken).
LicenceFetch DefaultLicenceFetch(const RemoteSettings& settings);

struct ScannerLicenceModel {
    bool agreed = true;  // "我同意用户许可协议"
};

class ScannerLicenceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScannerLicenceDialog(LicenceFetch fetch, QWidget* parent = nullptr);

    void StartLicenceFetch();
    void ShowLicence(const QString& text);
    ScannerLicenceModel Model() const;

private:
    LicenceFetch m_fetch;
    QPlainTextEdit* m_licence = nullptr;
    QCheckBox* m_agree = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kaldra::gui
