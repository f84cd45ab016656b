#pragma once
// The wait window of the configuration backup: one line, no buttons, deaf to
// Escape. The exchange itself runs on a worker while it shows; its messages
// come through the prompter once the wait window is hidden.

#include <QDialog>
#include <QPointer>

#include "account/ConfigBackup.h"
#include "dialogs/AccountWork.h"

class QLabel;

namespace kaldra::gui {

enum class BackupDirection { Upload, Download };

class BackupWaitDialog : public QDialog {
    Q_OBJECT
public:
    BackupWaitDialog(AccountWork work, BackupDirection direction, QWidget* parent = nullptr);

    // Starts the exchange on a worker; the dialog closes itself when it ends.
    void Start();
    bool Finished() const { return m_finished; }
    const BackupResult& Result() const { return m_result; }

    // The exchange's end, on the GUI thread.
    void Finish(BackupResult result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AccountWork m_work;
    BackupDirection m_direction;
    bool m_finished = false;
    BackupResult m_result;
};

// The upload button: the exchange with its wait window and messages.
BackupResult RunBackupUpload(QWidget* parent, AccountWork work);

// The download (restore) button: the replace question first; Yes runs the
// exchange with its wait window. The previous userdata is kept beside it by
// the core before anything is replaced.
BackupResult RunBackupDownload(QWidget* parent, AccountWork work);

}  // namespace kaldra::gui
