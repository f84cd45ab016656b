/*
 * Builds the scanner module's licence offer: a read-only licence box, the offer text, an agreement
 * box and the download and cancel buttons. The licence text comes from a LicenceFetch that
 * StartLicenceFetch runs in the background, and its result reaches the box through ShowLicence.
 * The caller reads the agreement through Model after exec.
 */
#include "dialogs/ScannerLicenceDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/RemoteSettings.h"
#include "dialogs/Tasks.h"
#include "platform/TextCodec.h"
#include "scanner/LicenceText.h"

namespace kaldra::gui {

LicenceFetch DefaultLicenceFetch(const RemoteSettings& settings) {
    // The settings are captured by value in the returned function, so it stays usable on a worker
    // after the caller's object is gone; the fetched bytes are converted from GBK to UTF-8 before
    // they are handed on.
    return [settings] { return platform::GbkToUtf8(FetchLicenceText(settings)); };
}

ScannerLicenceDialog::ScannerLicenceDialog(LicenceFetch fetch, QWidget* parent)
    : QDialog(parent), m_fetch(std::move(fetch)) {
    setObjectName(QStringLiteral("scannerLicenceDialog"));
    setWindowTitle(QStringLiteral("木马专杀"));

    m_licence = new QPlainTextEdit(this);
    m_licence->setObjectName(QStringLiteral("licenceTextEdit"));
    m_licence->setReadOnly(true);
    m_licence->setAccessibleName(QStringLiteral("用户许可协议"));
    m_licence->setFixedSize(400, 220);
    auto* offer =
        new QLabel(QStringLiteral("木马专杀模块还没有下载，您是否想要下载并使用？"), this);
    offer->setObjectName(QStringLiteral("offerLabel"));
    m_agree = new QCheckBox(QStringLiteral("我同意用户许可协议"), this);
    m_agree->setObjectName(QStringLiteral("agreeCheckBox"));
    // Checked from the start, matching the model's default of agreed = true.
    m_agree->setChecked(true);

    m_download = new QPushButton(QStringLiteral("下载并使用"), this);
    m_download->setObjectName(QStringLiteral("downloadButton"));
    m_download->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_agree);
    buttons->addStretch(1);
    buttons->addWidget(m_download);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_licence);
    layout->addWidget(offer);
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog take the layout's size hint and refuse resizing, so the fixed
    // 400×220 licence box decides its size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_agree, &QCheckBox::toggled, this, [this](bool agreed) {
        m_download->setEnabled(agreed);
        m_cancel->setEnabled(agreed);
    });
    connect(m_download, &QPushButton::clicked, this, &ScannerLicenceDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &ScannerLicenceDialog::reject);
    m_download->setFocus();
}

void ScannerLicenceDialog::StartLicenceFetch() {
    // A dialog built with an empty fetch keeps an empty licence box.
    if (!m_fetch) {
        return;
    }
    // The fetch function is copied into the worker lambda rather than read through this, and the
    // text is shown through the dialog reference that RunTask hands to the second lambda.
    RunTask(
        this, [fetch = m_fetch] { return fetch(); },
        [](ScannerLicenceDialog& dialog, std::string text) {
            // QString::fromStdString reads the std::string as UTF-8, which is what the fetch
            // produces.
            dialog.ShowLicence(QString::fromStdString(text));
        });
}

void ScannerLicenceDialog::ShowLicence(const QString& text) {
    m_licence->setPlainText(text);
}

ScannerLicenceModel ScannerLicenceDialog::Model() const {
    // Only the agreement box is reported; which button closed the dialog is left to exec's result.
    return {m_agree->isChecked()};
}

}  // namespace kaldra::gui
