/*
 * Turns a verification result into rows, one per plugin, and shows them. There is a summary line,
 * a tree whose children list the modified, missing and extra files, and "修复"/"关闭" buttons. "修复" is
 * enabled only if some row needs fetching; clicking it sets repair in the model and accepts.
 * RunVerifyResultDialog returns true only for an accepted dialog whose model asks for repair.
 */
#include "dialogs/VerifyResultDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "platform/TextCodec.h"
#include "update/DownloadItems.h"

namespace kaldra::gui {
namespace {

QStringList ToList(const std::vector<std::string>& files) {
    QStringList out;
    for (const std::string& file : files) {
        out << QString::fromStdString(file);
    }
    return out;
}

// A failure takes precedence over everything, then an empty plugin list. Otherwise rows whose
// Intact() is false are counted. For example, with three plugins and one of them differing, the
// count is 1 and the text reports 1.
QString SummaryOf(const VerifyResultModel& model) {
    if (!model.failure.isEmpty()) {
        return QStringLiteral("无法校验插件文件：") + model.failure;
    }
    if (model.plugins.empty()) {
        return QStringLiteral("没有已安装的插件。");
    }
    int differing = 0;
    for (const VerifyPluginRow& row : model.plugins) {
        differing += row.Intact() ? 0 : 1;
    }
    if (differing == 0) {
        return QStringLiteral("所有插件的文件都与服务器上的一致。");
    }
    return QStringLiteral("有%1个插件的文件与服务器上的不一致。").arg(differing);
}

}  // namespace

// On failure only the error text is filled in, so the plugin list stays empty. Otherwise the name
// shown is the catalogue's display name, or the folder when none is found, converted from GBK to
// UTF-8 either way.
VerifyResultModel VerifyModelFrom(const Result<VerifyReport>& verified,
                                  const std::vector<PluginInfo>& catalogue) {
    VerifyResultModel model;
    if (!verified) {
        model.failure = QString::fromStdString(verified.error());
        return model;
    }
    for (const PluginDifferences& plugin : verified->plugins) {
        VerifyPluginRow row;
        const std::string name = DisplayNameFor(catalogue, plugin.folder);
        row.name = QString::fromStdString(platform::GbkToUtf8(name.empty() ? plugin.folder : name));
        row.modified = ToList(plugin.modified);
        row.missing = ToList(plugin.missing);
        row.extra = ToList(plugin.extra);
        model.plugins.push_back(std::move(row));
    }
    return model;
}

VerifyResultDialog::VerifyResultDialog(VerifyResultModel model, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("verifyResultDialog"));
    setWindowTitle(QStringLiteral("校验插件文件"));

    m_summary = new QLabel(SummaryOf(m_model), this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);
    m_summary->setFixedWidth(400);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("pluginsTreeWidget"));
    m_list->setAccessibleName(QStringLiteral("插件的校验结果"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("插件"), QStringLiteral("结果")});
    m_list->header()->resizeSection(0, 260);
    m_list->setFixedHeight(220);
    // This is true if at least one row reports NeedsFetch(). It decides whether "修复" is enabled.
    bool anyToFetch = false;
    for (const VerifyPluginRow& row : m_model.plugins) {
        anyToFetch = anyToFetch || row.NeedsFetch();
        auto* item = new QTreeWidgetItem(
            m_list, {row.name, row.Intact() ? QStringLiteral("完好") : QStringLiteral("不一致")});
        // Each changed file becomes a child row, labelled with its group in the second column, in
        // the order modified, missing, extra.
        const std::pair<QString, const QStringList*> groups[] = {
            {QStringLiteral("已修改"), &row.modified},
            {QStringLiteral("缺少"), &row.missing},
            {QStringLiteral("多余"), &row.extra}};
        for (const auto& [label, files] : groups) {
            for (const QString& file : *files) {
                new QTreeWidgetItem(item, {file, label});
            }
        }
        // Only plugins that differ open expanded, so intact ones take a single line.
        item->setExpanded(!row.Intact());
    }
    // When verification failed, only the summary with the error is shown.
    m_list->setVisible(m_model.failure.isEmpty());

    m_repair = new QPushButton(QStringLiteral("修复"), this);
    m_repair->setObjectName(QStringLiteral("repairButton"));
    m_repair->setAccessibleName(QStringLiteral("重新下载不一致的插件"));
    m_repair->setEnabled(anyToFetch);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("关闭"));
    // Close is the default button, so Enter dismisses the dialog without repairing.
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_repair);
    buttons->addWidget(close);

    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    top->addWidget(m_summary, 1);
    top->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Repair is set before accept(), so the caller's check of the model sees it.
    connect(m_repair, &QPushButton::clicked, this, [this] {
        m_model.repair = true;
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    close->setFocus();
}

bool RunVerifyResultDialog(QWidget* parent, VerifyResultModel model) {
    VerifyResultDialog dialog(std::move(model), parent);
    dialog.exec();
    return dialog.result() == QDialog::Accepted && dialog.Model().repair;
}

}  // namespace kaldra::gui
