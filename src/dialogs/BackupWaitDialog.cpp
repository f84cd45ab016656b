#include "dialogs/BackupWaitDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "account/AccountTexts.h"
#include "app/QtPrompter.h"
#include "dialogs/Tasks.h"
#include "update/UpdateLock.h"

namespace kaldra::gui {

BackupWaitDialog::BackupWaitDialog(ClientState& state, BackupDirection direction, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_client(state),
      m_direction(direction),
      m_messageOwner(parent) {
    const bool upload = direction == BackupDirection::Upload;
    setObjectName(upload ? QStringLiteral("backupUploadDialog")
                         : QStringLiteral("backupRestoreDialog"));
    setWindowTitle(QString());
    auto* text = new QLabel(QString::fromUtf8(upload ? kUploadWaitText : kDownloadWaitText), this);
    text->setObjectName(QStringLiteral("waitLabel"));
    text->setAlignment(Qt::AlignCenter);
    setAccessibleName(text->text());
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("waitFrame"));
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    auto* inner = new QVBoxLayout(frame);
    inner->addWidget(text);
    inner->setContentsMargins(24, 18, 24, 18);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedSize(sizeHint().expandedTo(QSize(260, 64)));
}

void BackupWaitDialog::Start() {
    ClientState& client = m_client;
    AccountPlace place{client.programFolder, client.gameFolder, client.startup.remoteSettings};
    const BackupDirection direction = m_direction;
    QPointer<BackupWaitDialog> dialog(this);
    QPointer<QWidget> owner = m_messageOwner;
    QThreadPool::globalInstance()->start(
        [&client, place = std::move(place), direction, dialog, owner] {
            MessagePromptWindows windows(owner);
            QtPrompter prompter(windows);
            BackupDialogHooks hooks;
            hooks.pause = [](std::uint32_t ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            };
            // The result message stands alone: the wait window goes first.
            hooks.hideDialog = [dialog] {
                PostToGui(dialog, [](BackupWaitDialog& target) { target.hide(); });
            };
            hooks.holdFolders = [](const std::string& program, const std::string& game) {
                auto attempt = UpdateLock::TryAcquire(program, game);
                return FolderHold{std::move(attempt.lock), std::move(attempt.refusal)};
            };
            BackupResult result = direction == BackupDirection::Upload
                                      ? UploadBackup(place, client.account, prompter, hooks)
                                      : DownloadBackup(place, client.account, prompter, hooks);
            PostToGui(dialog, [result = std::move(result)](BackupWaitDialog& target) mutable {
                target.Finish(std::move(result));
            });
        });
}

void BackupWaitDialog::Finish(BackupResult result) {
    m_result = std::move(result);
    m_finished = true;
    accept();
}

void BackupWaitDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BackupWaitDialog::closeEvent(QCloseEvent* event) {
    // It closes when the exchange is over, not before.
    if (!m_finished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

namespace {

// The wait window hides itself before the result message, which would end a
// plain exec() early; this waits for the exchange's end instead.
BackupResult ShowUntilFinished(BackupWaitDialog& dialog) {
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setModal(true);
    dialog.show();
    dialog.Start();
    loop.exec();
    return dialog.Result();
}

}  // namespace

BackupResult RunBackupUpload(QWidget* parent, ClientState& state) {
    BackupWaitDialog dialog(state, BackupDirection::Upload, parent);
    return ShowUntilFinished(dialog);
}

BackupResult RunBackupDownload(QWidget* parent, ClientState& state) {
    MessagePromptWindows windows(parent);
    QtPrompter prompter(windows);
    if (!ConfirmBackupRestore(prompter)) {
        BackupResult result;
        result.outcome = BackupOutcome::Cancelled;
        return result;
    }
    BackupWaitDialog dialog(state, BackupDirection::Download, parent);
    return ShowUntilFinished(dialog);
}

}  // namespace kaldra::gui
