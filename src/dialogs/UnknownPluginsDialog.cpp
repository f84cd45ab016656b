/*
 * Builds the question about unknown add-on folders and reads back the answer. The constructor lays
 * out the explanation, a confirmation box, the "remember" mark, the buttons and a collapsible
 * two-column list of the plugins with their file counts. Typing exactly the confirm word enables
 * "隔离", which stores Isolate in the model and accepts; "保留" rejects. After exec, Model() turns the
 * dialog's result, the box text and the mark into the answer. UnknownPluginRows pairs folder names
 * with file counts from disk, and RunUnknownPluginsDialog ties the two together for the caller.
 */
#include "dialogs/UnknownPluginsDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "update/UnknownPlugins.h"

namespace kaldra::gui {
namespace {

// Compared case-sensitively and in full, so "yes" or "YE" leaves isolation disabled.
const QString kConfirmWord = QStringLiteral("YES");

// The details button's label when the list is hidden; HideDetailsText is its label when the list
// is shown.
QString ShowDetailsText() {
    return QStringLiteral("查看详情>>");
}
QString HideDetailsText() {
    return QStringLiteral("隐藏详情<<");
}

// Each explanatory line wraps and gets an object name, so its width is set later and it can be
// found by name.
QLabel* WrappedLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The model's plugins fill the list once here. Its answer stays as passed in unless "隔离" is
// clicked.
UnknownPluginsDialog::UnknownPluginsDialog(UnknownPluginsModel model, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("unknownPluginsDialog"));
    setWindowTitle(QStringLiteral("不明插件"));

    auto* found = WrappedLabel(
        QStringLiteral(
            "在您的系统里检测到一些不明的插件。这些不明插件可能会对游戏的稳定性造成影响。"),
        QStringLiteral("foundLabel"), this);
    auto* reason =
        WrappedLabel(QString::fromUtf8(kUnknownPluginsReason), QStringLiteral("reasonLabel"), this);
    auto* where = WrappedLabel(
        QStringLiteral("选择隔离将会把这些不明插件放入“Interface.obsoleted”文件夹里。"),
        QStringLiteral("isolationLabel"), this);
    where->setStyleSheet(QStringLiteral("color: #0000ff;"));
    auto* question = WrappedLabel(QStringLiteral("为了保证游戏质量，你是否想要隔离这些不明插件？"),
                                  QStringLiteral("questionLabel"), this);

    auto* confirmFrame = new QFrame(this);
    confirmFrame->setObjectName(QStringLiteral("confirmFrame"));
    confirmFrame->setFrameShape(QFrame::StyledPanel);
    auto* typeLabel = new QLabel(QStringLiteral("输入"), confirmFrame);
    auto* yesLabel = new QLabel(kConfirmWord, confirmFrame);
    yesLabel->setObjectName(QStringLiteral("yesLabel"));
    yesLabel->setStyleSheet(QStringLiteral("color: #ff0000;"));
    auto* confirmLabel = new QLabel(QStringLiteral("来确认："), confirmFrame);
    m_confirm = new QLineEdit(confirmFrame);
    m_confirm->setObjectName(QStringLiteral("confirmLineEdit"));
    // Three characters is exactly the length of the confirm word, so nothing longer can be typed
    // into the box.
    m_confirm->setMaxLength(3);
    m_confirm->setFixedWidth(60);
    m_confirm->setAccessibleName(QStringLiteral("输入YES来确认"));
    confirmLabel->setBuddy(m_confirm);
    auto* confirmRow = new QHBoxLayout(confirmFrame);
    confirmRow->addWidget(typeLabel);
    confirmRow->addWidget(yesLabel);
    confirmRow->addWidget(confirmLabel);
    confirmRow->addWidget(m_confirm);
    confirmRow->addStretch(1);
    confirmRow->setSpacing(2);

    m_remember = new QCheckBox(QStringLiteral("以后也执行相同的操作"), this);
    m_remember->setObjectName(QStringLiteral("rememberCheckBox"));

    m_details = new QPushButton(ShowDetailsText(), this);
    m_details->setObjectName(QStringLiteral("detailsButton"));
    // Not auto-default, so this button never becomes the one that Enter presses while the dialog
    // is open.
    m_details->setAutoDefault(false);
    m_isolate = new QPushButton(QStringLiteral("隔离"), this);
    m_isolate->setObjectName(QStringLiteral("isolateButton"));
    // Starts disabled. Only the textChanged handler below enables it.
    m_isolate->setEnabled(false);
    auto* keep = new QPushButton(QStringLiteral("保留"), this);
    keep->setObjectName(QStringLiteral("keepButton"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_details);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_isolate);
    buttonRow->addWidget(keep);

    m_line = MakeSeparatorLine(this, QStringLiteral("detailsLine"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("pluginsTreeWidget"));
    m_list->setAccessibleName(QStringLiteral("不明插件"));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("插件"), QStringLiteral("包含文件数目")});
    m_list->header()->resizeSection(0, 200);
    m_list->header()->resizeSection(1, 200);
    m_list->setFixedHeight(140);
    // One top-level row per plugin, in model order, with the count shown left-aligned as a decimal
    // number.
    for (const UnknownPluginRow& row : m_model.plugins) {
        auto* item = new QTreeWidgetItem(m_list, {row.name, QString::number(row.fileCount)});
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(found);
    texts->addWidget(reason);
    texts->addWidget(where);
    texts->addWidget(question);
    texts->addWidget(confirmFrame);
    texts->addWidget(m_remember);
    top->addLayout(texts, 1);
    top->setSpacing(12);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttonRow);
    layout->addWidget(m_line);
    layout->addWidget(m_list);
    // A fixed-size constraint makes the dialog resize itself when the separator line and the list
    // are shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The wrapped labels get a fixed width so their wrapping, and with it the dialog's width,
    // stays stable.
    found->setFixedWidth(350);
    reason->setFixedWidth(350);
    where->setFixedWidth(350);
    question->setFixedWidth(350);

    // This runs on every edit, so deleting a letter of the word disables "隔离" again.
    connect(m_confirm, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_isolate->setEnabled(text == kConfirmWord); });
    connect(m_details, &QPushButton::clicked, this, &UnknownPluginsDialog::ToggleDetails);
    // The answer is set before accept(), so Model() sees Isolate once exec returns.
    connect(m_isolate, &QPushButton::clicked, this, [this] {
        m_model.answer = UnknownPluginsAnswer::Isolate;
        accept();
    });
    connect(keep, &QPushButton::clicked, this, &UnknownPluginsDialog::reject);

    // The mark starts from the model's remember value. Model() later reads the checkbox, not this
    // field.
    m_remember->setChecked(m_model.remember);
    // The dialog opens collapsed. This call also sets the details button's label to its "show"
    // text.
    SetDetailsShown(false);
    m_confirm->setFocus();
}

void UnknownPluginsDialog::ToggleDetails() {
    SetDetailsShown(!m_detailsShown);
}

// The flag, both widgets' visibility and the button label are set together, so they cannot drift
// apart.
void UnknownPluginsDialog::SetDetailsShown(bool shown) {
    m_detailsShown = shown;
    m_line->setVisible(shown);
    m_list->setVisible(shown);
    m_details->setText(shown ? HideDetailsText() : ShowDetailsText());
}

// The remember mark is taken from the checkbox even when the dialog was rejected or closed. So
// "保留" with the mark ticked yields Keep with remember true.
UnknownPluginsModel UnknownPluginsDialog::Model() const {
    UnknownPluginsModel model = m_model;
    // Only "隔离" isolates, and only while "YES" stands in the box.
    if (result() != QDialog::Accepted || m_confirm->text() != kConfirmWord) {
        model.answer = UnknownPluginsAnswer::Keep;
    }
    model.remember = m_remember->isChecked();
    return model;
}

// Each name is paired with the count at the same index. Rows keep the order of names.
std::vector<UnknownPluginRow> UnknownPluginRows(const std::string& interfaceFolder,
                                                const std::vector<std::string>& names) {
    const std::vector<int> counts = CountPluginFiles(interfaceFolder, names);
    std::vector<UnknownPluginRow> rows;
    rows.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        rows.push_back({QString::fromStdString(names[i]), counts[i]});
    }
    return rows;
}

UnknownPluginsChoice RunUnknownPluginsDialog(QWidget* parent,
                                             std::vector<UnknownPluginRow> plugins) {
    UnknownPluginsModel model;
    model.plugins = std::move(plugins);
    UnknownPluginsDialog dialog(std::move(model), parent);
    dialog.exec();
    // This is read after exec() returns, so result() already reflects which button ended the
    // dialog.
    const UnknownPluginsModel answer = dialog.Model();
    return {answer.answer, answer.remember};
}

}  // namespace kaldra::gui
