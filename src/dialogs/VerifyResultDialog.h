#pragma once
// The result of "校验插件文件": per installed plugin, intact or the files
// that differ from the server's signed manifest (modified, missing, extra),
// or why nothing could be checked; "修复" when a plugin needs files again.
// The dialog only shows and asks; the caller repairs.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "config/PluginTypes.h"
#include "support/Result.h"
#include "update/PluginVerify.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kaldra::gui {

struct VerifyPluginRow {
    QString name;  // the catalogue's name, else the folder
    QStringList modified;
    QStringList missing;
    QStringList extra;
    bool Intact() const { return modified.isEmpty() && missing.isEmpty() && extra.isEmpty(); }
    bool NeedsFetch() const { return !modified.isEmpty() || !missing.isEmpty(); }
};

struct VerifyResultModel {
    std::vector<VerifyPluginRow> plugins;
    // Why nothing was compared (no key, a refused manifest); empty otherwise.
    QString failure;
    // The answer: "修复" was pressed.
    bool repair = false;
};

// The rows of a comparison, named as the catalogue names them.
VerifyResultModel VerifyModelFrom(const Result<VerifyReport>& verified,
                                  const std::vector<PluginInfo>& catalogue);

class VerifyResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit VerifyResultDialog(VerifyResultModel model, QWidget* parent = nullptr);
    VerifyResultModel Model() const { return m_model; }

private:
    VerifyResultModel m_model;
    QLabel* m_summary = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_repair = nullptr;
};

// True when the player asked for the repair.
bool RunVerifyResultDialog(QWidget* parent, VerifyResultModel model);

}  // namespace kaldra::gui
