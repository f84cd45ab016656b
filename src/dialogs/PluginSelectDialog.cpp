/*
 * Wraps a dialog-form PluginListPage in a single tab with an OK and Cancel row, and reads the
 * marks back from that page.
 */
#include "dialogs/PluginSelectDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "dialogs/PluginListPage.h"

namespace kaldra::gui {

PluginSelectDialog::PluginSelectDialog(const std::vector<PluginInfo>& catalogue,
                                       std::vector<bool> marks, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("pluginSelectDialog"));
    setWindowTitle(QString::fromUtf8("插件选择"));

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pluginTabWidget"));
    // Created without a parent; the holder's layout reparents it into the tab.
    m_page = new PluginListPage(PluginListPage::Form::Dialog, catalogue, std::move(marks));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("basicPluginsPage"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(6, 6, 6, 6);
    holderLayout->addWidget(m_page);
    tabs->addTab(holder, QString::fromUtf8("基本插件"));

    // Enter inside the page does nothing.
    QHBoxLayout* buttons = MakeQuietOkCancelRow(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Returns the page's current marks whether or not the dialog was accepted, so the caller must
// check exec's result.
std::vector<bool> PluginSelectDialog::Model() const {
    return m_page->Marks();
}

}  // namespace kaldra::gui
