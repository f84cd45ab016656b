/*
 * Shows the backup wait window while an upload or restore runs on a worker, then hands back its
 * BackupResult. RunBackupUpload and RunBackupDownload build the dialog on the stack, and
 * ShowUntilFinished shows it, calls Start and spins a local event loop until the dialog's finished
 * signal. The worker gets copies of the AccountWork and the direction, plus a QPointer through
 * which it asks the GUI thread to hide the window. The result comes back through Finish, which
 * stores it, sets m_finished and accepts.
 */
#include "dialogs/BackupWaitDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "account/AccountTexts.h"
#include "dialogs/Tasks.h"
#include "update/UpdateLock.h"

namespace kaldra::gui {

BackupWaitDialog::BackupWaitDialog(AccountWork work, BackupDirection direction, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_work(std::move(work)),
      m_direction(direction) {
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
    // The layout's own size, but never smaller than 260 x 64, so a short wait text still gets that
    // box.
    setFixedSize(sizeHint().expandedTo(QSize(260, 64)));
}

void BackupWaitDialog::Start() {
    // The worker lambda takes the direction and a copy of m_work by value, so it never reads the
    // dialog's members from its thread; only the QPointer, handed to PostToGui, refers to the
    // dialog.
    const BackupDirection direction = m_direction;
    QPointer<BackupWaitDialog> dialog(this);
    RunTask(
        this,
        [work = m_work, direction, dialog] {
            BackupDialogHooks hooks;
            hooks.pause = [](std::uint32_t ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            };
            // The result message stands alone: the wait window goes first.
            hooks.hideDialog = [dialog] {
                PostToGui(dialog, [](BackupWaitDialog& target) { target.hide(); });
            };
            // Each call tries UpdateLock on the program and game folders; the hold carries either
            // the lock or the refusal.
            hooks.holdFolders = [](const std::string& program, const std::string& game) {
                auto attempt = UpdateLock::TryAcquire(program, game);
                return FolderHold{std::move(attempt.lock), std::move(attempt.refusal)};
            };
            return direction == BackupDirection::Upload
                       ? UploadBackup(work.place, work.session, work.prompter, hooks)
                       : DownloadBackup(work.place, work.session, work.prompter, hooks);
        },
        [](BackupWaitDialog& target, BackupResult result) { target.Finish(std::move(result)); });
}

void BackupWaitDialog::Finish(BackupResult result) {
    // m_finished goes true before accept(), so the closeEvent guard lets later closes through once
    // the result is stored.
    m_result = std::move(result);
    m_finished = true;
    accept();
}

void BackupWaitDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Ignoring Escape keeps QDialog from rejecting the window mid-exchange; every other key
        // gets the default handling.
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
    // Only finished ends the loop; the worker's hide() emits no finished, so the loop keeps
    // running until Finish accepts.
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.setModal(true);
    dialog.show();
    // Start comes after show(), so the window is visible before the worker could ask to hide it.
    dialog.Start();
    loop.exec();
    return dialog.Result();
}

}  // namespace

BackupResult RunBackupUpload(QWidget* parent, AccountWork work) {
    BackupWaitDialog dialog(std::move(work), BackupDirection::Upload, parent);
    return ShowUntilFinished(dialog);
}

BackupResult RunBackupDownload(QWidget* parent, AccountWork work) {
    // Answering no to the replace question returns Cancelled without opening the wait window or
    // starting a worker.
    if (!ConfirmBackupRestore(work.prompter)) {
        BackupResult result;
        result.outcome = BackupOutcome::Cancelled;
        return result;
    }
    BackupWaitDialog dialog(std::move(work), BackupDirection::Download, parent);
    return ShowUntilFinished(dialog);
}

}  // namespace kaldra::gui
