#include "dialogs/PluginSelectDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/PluginListPage.h"

namespace kaldra::gui {

PluginSelectDialog::PluginSelectDialog(const std::vector<PluginInfo>& catalogue,
                                       std::vector<bool> marks, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("pluginSelectDialog"));
    setWindowTitle(QString::fromUtf8("插件选择"));

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pluginTabWidget"));
    m_page = new PluginListPage(PluginListPage::Form::Dialog, catalogue, std::move(marks));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("basicPluginsPage"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(6, 6, 6, 6);
    holderLayout->addWidget(m_page);
    tabs->addTab(holder, QString::fromUtf8("基本插件"));

    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {ok, cancel}) {
        // Enter inside the page does nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::vector<bool> PluginSelectDialog::Model() const {
    return m_page->Marks();
}

}  // namespace kaldra::gui
