/*
 * Lists quarantined addons with a check box each and reports which ones the user ticked. The
 * constructor adds one row per model entry in model order, so each row's index is its entry's
 * index. Model copies the stored model and overwrites each entry's checked flag from its row.
 * RunRestoreAddonsDialog runs the dialog modally and collects the checked names.
 */
#include "dialogs/RestoreAddonsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"

namespace kaldra::gui {

RestoreAddonsDialog::RestoreAddonsDialog(RestoreAddonsModel model, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("restoreAddonsDialog"));
    setWindowTitle(QStringLiteral("恢复隔离的插件"));

    auto* intro = new QLabel(
        QStringLiteral("这些插件曾被隔离到“interface.obsoleted”文件夹里。勾选要放回的插件，"
                       "放回后它们算作您自己的插件，以后不会再被隔离。"),
        this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    intro->setFixedWidth(420);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("addonsTreeWidget"));
    m_list->setAccessibleName(QStringLiteral("隔离的插件"));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QStringLiteral("插件"), QStringLiteral("包含文件数目"), QStringLiteral("隔离时间")});
    m_list->header()->resizeSection(0, 170);
    m_list->header()->resizeSection(1, 100);
    m_list->setFixedSize(420, 160);
    // Rows follow the order of m_model.addons; Model relies on that pairing by index.
    for (const RestoreAddonRow& row : m_model.addons) {
        auto* item =
            new QTreeWidgetItem(m_list, {row.name, QString::number(row.fileCount), row.movedAt});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    intro->setBuddy(m_list);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_list);
    layout->addWidget(MakeOkCancelButtons(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_list->setFocus();
}

RestoreAddonsModel RestoreAddonsDialog::Model() const {
    RestoreAddonsModel model = m_model;
    // Stops at the shorter of rows and entries, so neither index runs past its end.
    for (int i = 0; i < m_list->topLevelItemCount() && i < static_cast<int>(model.addons.size());
         ++i) {
        model.addons[static_cast<std::size_t>(i)].checked =
            m_list->topLevelItem(i)->checkState(0) == Qt::Checked;
    }
    return model;
}

std::vector<QString> RunRestoreAddonsDialog(QWidget* parent, RestoreAddonsModel model) {
    RestoreAddonsDialog dialog(std::move(model), parent);
    std::vector<QString> chosen;
    // Cancel or closing the window gives an empty list, the same as accepting with nothing
    // checked.
    if (dialog.exec() != QDialog::Accepted) {
        return chosen;
    }
    // Names come back in list order.
    for (const RestoreAddonRow& row : dialog.Model().addons) {
        if (row.checked) {
            chosen.push_back(row.name);
        }
    }
    return chosen;
}

}  // namespace kaldra::gui
