/*
 * Lets the user pick the telecom or netcom download line while each line's latency is measured in
 * the background. StartProbes probes the telecom line first. Its result callback shows the latency
 * and then starts the netcom probe, so the two probes never run together. done marks the dialog
 * closed, after which results are dropped and no further probe starts. accept writes the chosen
 * line before the dialog closes.
 */
#include "dialogs/ServerSelectionDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "config/DialogChoices.h"
#include "dialogs/DialogParts.h"
#include "dialogs/Tasks.h"
#include "net/LatencyProbe.h"

namespace kaldra::gui {

LineProbe DefaultLineProbe(const std::string& programFolder) {
    // The folder is captured by value; text starts empty and is returned as ProbeLatency fills it.
    return [programFolder](int line) {
        std::string text;
        ProbeLatency(DialogProbeAddress(programFolder, line), text);
        return text;
    };
}

ServerSelectionDialog::ServerSelectionDialog(std::string programFolder, LineProbe probe,
                                             QWidget* parent)
    : QDialog(parent), m_programFolder(std::move(programFolder)), m_probe(std::move(probe)) {
    setObjectName(QStringLiteral("serverSelectionDialog"));
    setWindowTitle(QStringLiteral("选择服务器"));

    auto* intro = new QLabel(
        QStringLiteral(
            "为了保证您在更新时获得更快的速度，请根据您的互联网运营商选择相应的服务器。"),
        this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);

    auto* group = new QGroupBox(QStringLiteral("服务器"), this);
    group->setObjectName(QStringLiteral("serverGroupBox"));
    m_telecom = new QRadioButton(QStringLiteral("电信服务器"), group);
    m_telecom->setObjectName(QStringLiteral("telecomRadioButton"));
    m_netcom = new QRadioButton(QStringLiteral("网通服务器"), group);
    m_netcom->setObjectName(QStringLiteral("netcomRadioButton"));
    const QString measuring = QStringLiteral("正在获取网络延迟...");
    m_telecomLatency = new QLabel(measuring, group);
    m_telecomLatency->setObjectName(QStringLiteral("telecomLatencyLabel"));
    m_netcomLatency = new QLabel(measuring, group);
    m_netcomLatency->setObjectName(QStringLiteral("netcomLatencyLabel"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(m_telecom, 0, 0);
    grid->addWidget(m_telecomLatency, 0, 1);
    grid->addWidget(m_netcom, 1, 0);
    grid->addWidget(m_netcomLatency, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(18);

    auto* buttons = MakeOkCancelButtons(this);

    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    top->addWidget(intro, 1);
    top->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    intro->setFixedWidth(300);

    // Telecom is preselected, so Model reports a line even if the user touches nothing.
    m_telecom->setChecked(true);
    m_telecom->setFocus();
}

void ServerSelectionDialog::StartProbes() {
    // Without a probe, both labels keep their measuring text.
    if (!m_probe) {
        return;
    }
    ProbeLine(kTelecomLine);
}

void ServerSelectionDialog::ProbeLine(int line) {
    // One line after the other, never both at once; a closed dialog probes
    // no further.
    RunTask(
        this, [probe = m_probe, line] { return probe(line); },
        [line](ServerSelectionDialog& dialog, const std::string& latency) {
            dialog.ShowLatency(line, latency);
            // Only the telecom result chains to netcom, and only while the dialog is open, so a
            // dialog closed during the first probe never starts the second.
            if (line == kTelecomLine && !dialog.m_closed) {
                dialog.ProbeLine(kNetcomLine);
            }
        });
}

void ServerSelectionDialog::ShowLatency(int line, const std::string& latency) {
    if (m_closed) {
        return;
    }
    // DialogLatencyText turns the probe's raw text into the text shown in the label.
    const QString text = QString::fromStdString(DialogLatencyText(latency));
    (line == kTelecomLine ? m_telecomLatency : m_netcomLatency)->setText(text);
}

ServerSelectionModel ServerSelectionDialog::Model() const {
    // Anything other than a checked netcom button counts as telecom.
    return {m_netcom->isChecked() ? kNetcomLine : kTelecomLine};
}

void ServerSelectionDialog::accept() {
    // The choice is saved before QDialog::accept closes the dialog; Cancel never reaches this
    // step.
    SaveServerChoice(m_programFolder, Model().line);
    QDialog::accept();
}

void ServerSelectionDialog::done(int result) {
    // done is the common end of accept, reject and closing the window, so m_closed covers every
    // way out.
    m_closed = true;
    QDialog::done(result);
}

ServerChoice RunServerSelectionDialog(QWidget* parent, const std::string& programFolder,
                                      LineProbe probe) {
    ServerSelectionDialog dialog(
        programFolder, probe ? std::move(probe) : DefaultLineProbe(programFolder), parent);
    dialog.StartProbes();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The line is reported even when the dialog was cancelled; accepted tells the caller whether
    // the line was saved.
    return {accepted, dialog.Model().line};
}

}  // namespace kaldra::gui
