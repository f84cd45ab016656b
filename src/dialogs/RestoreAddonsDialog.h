#pragma once
// Isolated add-ons to bring back: one row each, with its file count and when
// it was moved, and a check box. The dialog only asks; the caller moves the
// checked ones back (RestoreIsolatedAddons).

#include <QDialog>
#include <QString>
#include <vector>

class QTreeWidget;

namespace kaldra::gui {

struct RestoreAddonRow {
    QString name;
    int fileCount = 0;
    QString movedAt;  // when it was isolated, as shown
    bool checked = false;
};

struct RestoreAddonsModel {
    std::vector<RestoreAddonRow> addons;
};

class RestoreAddonsDialog : public QDialog {
    Q_OBJECT
public:
    explicit RestoreAddonsDialog(RestoreAddonsModel model, QWidget* parent = nullptr);

    // The rows with the check boxes as they stand.
    RestoreAddonsModel Model() const;

private:
    RestoreAddonsModel m_model;
    QTreeWidget* m_list = nullptr;
};

// The names checked after OK; none after Cancel.
std::vector<QString> RunRestoreAddonsDialog(QWidget* parent, RestoreAddonsModel model);

}  // namespace kaldra::gui
