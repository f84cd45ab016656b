/*
 * Shows a checkable list of catalogue plugins and turns the check marks back into one flag per
 * catalogue record. The constructor keeps the given marks, padded or cut to the catalogue's
 * length. It adds a row only for records that IsListedPlugin accepts and stores each row's
 * catalogue index under kRecordRole. Marks starts from the kept marks and overwrites just the
 * indices that have rows. The select and clear buttons change the rows directly through
 * SetAllMarks; in wizard form, the two radios show or hide the list and those buttons through
 * ShowList.
 */
#include "dialogs/PluginListPage.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/PluginMarks.h"
#include "platform/TextCodec.h"

namespace kaldra::gui {
namespace {

// Data role on column 0 that holds a row's catalogue index.
constexpr int kRecordRole = Qt::UserRole;
// List size used only in dialog form.
constexpr int kDialogListWidth = 493;
constexpr int kDialogListHeight = 236;

// Catalogue text is GBK; it is converted to UTF-8 for display.
QString FromGbk(const std::string& text) {
    return QString::fromStdString(platform::GbkToUtf8(text));
}

}  // namespace

PluginListPage::PluginListPage(Form form, const std::vector<PluginInfo>& catalogue,
                               std::vector<bool> marks, QWidget* parent)
    : QWidget(parent), m_marks(std::move(marks)) {
    // Makes m_marks[i] valid for every catalogue index: missing marks become false and extra ones
    // are dropped.
    m_marks.resize(catalogue.size(), false);
    setObjectName(QStringLiteral("pluginListPage"));

    auto* layout = new QVBoxLayout(this);
    m_defaultPlugins = new QRadioButton(QString::fromUtf8("默认插件"), this);
    m_defaultPlugins->setObjectName(QStringLiteral("defaultPluginsRadioButton"));
    m_customPlugins = new QRadioButton(QString::fromUtf8("自定义插件"), this);
    m_customPlugins->setObjectName(QStringLiteral("customPluginsRadioButton"));
    auto* choice = new QButtonGroup(this);
    choice->addButton(m_defaultPlugins);
    choice->addButton(m_customPlugins);
    auto* radios = new QHBoxLayout;
    radios->addWidget(m_defaultPlugins);
    radios->addWidget(m_customPlugins);
    radios->addStretch();
    layout->addLayout(radios);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("pluginListView"));
    m_list->setAccessibleName(QString::fromUtf8("插件列表"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({QString::fromUtf8("插件名称"), QString::fromUtf8("插件大小"),
                             QString::fromUtf8("文件夹"), QString::fromUtf8("插件描述")});
    const int widths[] = {170, 80, 100, 300};
    for (int column = 0; column < 4; ++column) {
        m_list->setColumnWidth(column, widths[column]);
        m_list->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // A row per named record, holding its catalogue index: rows and records
    // stay paired whatever order the catalogue lists folder-only records in.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const PluginInfo& record = catalogue[i];
        if (!IsListedPlugin(record)) {
            continue;
        }
        auto* row =
            new QTreeWidgetItem(m_list, {FromGbk(record.name), FromGbk(record.size),
                                         FromGbk(record.folder), FromGbk(record.description)});
        row->setData(0, kRecordRole, static_cast<int>(i));
        // The described column is narrower than most descriptions.
        row->setToolTip(3, row->text(3));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // The catalogue's final record always starts unchecked whatever its mark says; with 5
        // records, the row for index 4 starts unchecked.
        const bool last = i + 1 == catalogue.size();
        row->setCheckState(0, !last && m_marks[i] ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(m_list, 1);

    m_selectAll = new QPushButton(QString::fromUtf8("全部选择"), this);
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_clearAll = new QPushButton(QString::fromUtf8("全部取消"), this);
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    for (QPushButton* button : {m_selectAll, m_clearAll}) {
        // Enter inside the page does nothing.
        button->setAutoDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_clearAll);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_selectAll, &QPushButton::clicked, this, [this] { SetAllMarks(true); });
    connect(m_clearAll, &QPushButton::clicked, this, [this] { SetAllMarks(false); });
    connect(m_customPlugins, &QRadioButton::clicked, this, [this] { ShowList(true); });
    connect(m_defaultPlugins, &QRadioButton::clicked, this, [this] { ShowList(false); });

    // Wizard form starts on default plugins, with the list and its buttons hidden until custom is
    // clicked. Dialog form hides the radios and never calls ShowList, so its list is always
    // visible at the fixed size.
    if (form == Form::Wizard) {
        m_defaultPlugins->setChecked(true);
        ShowList(false);
    } else {
        m_defaultPlugins->hide();
        m_customPlugins->hide();
        layout->setContentsMargins(0, 0, 0, 0);
        m_list->setFixedSize(kDialogListWidth, kDialogListHeight);
    }
}

void PluginListPage::SetAllMarks(bool checked) {
    if (m_marks.empty()) {
        return;
    }
    // Index of the catalogue's last record; the row holding it, if any, keeps its state. With 5
    // records, last is 4. The early return keeps last from being -1 for an empty catalogue.
    const int last = static_cast<int>(m_marks.size()) - 1;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (item->data(0, kRecordRole).toInt() != last) {
            item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void PluginListPage::ShowList(bool shown) {
    m_list->setVisible(shown);
    m_selectAll->setVisible(shown);
    m_clearAll->setVisible(shown);
}

std::vector<bool> PluginListPage::Marks() const {
    // Starts from the kept marks so records without a row keep their incoming value; each row then
    // writes its checked state to the index it stores.
    std::vector<bool> marks = m_marks;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        const auto index = static_cast<std::size_t>(item->data(0, kRecordRole).toInt());
        marks[index] = item->checkState(0) == Qt::Checked;
    }
    return marks;
}

}  // namespace kaldra::gui
