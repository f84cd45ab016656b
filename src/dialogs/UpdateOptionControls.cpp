/*
 * Builds the three update checkboxes above a wrapped note, in a margin-free column, checked from
 * the given flags. When everyDayFollows is set, the daily box is enabled only while automatic
 * updating is ticked. Flags() reads the three marks back. MakeGameVersionComboBox builds the
 * version list with its single entry selected.
 */
#include "dialogs/UpdateOptionControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kaldra::gui {
namespace {

QCheckBox* Option(const QString& text, const char* name, bool checked, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

}  // namespace

UpdateOptionControls::UpdateOptionControls(UpdateOptionFlags flags, bool everyDayFollows,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("updateOptionControls"));
    m_autoUpdate =
        Option(QStringLiteral("运行时自动更新"), "autoUpdateCheckBox", flags.autoUpdate, this);
    m_everyDay = Option(QStringLiteral("每天更新一次"), "everyDayCheckBox", flags.everyDay, this);
    m_autoRun =
        Option(QStringLiteral("更新完成后运行Kaldra"), "autoRunCheckBox", flags.autoRun, this);
    auto* note = new QLabel(QStringLiteral("当KaldraMorvik插件启动时自动到服务器检测更新状态，"
                                           "如果发现有插件更新，会自动进行更新。"),
                            this);
    note->setObjectName(QStringLiteral("updateNoteLabel"));
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_autoUpdate);
    layout->addWidget(m_everyDay);
    layout->addWidget(m_autoRun);
    layout->addWidget(note);
    // The initial enabling comes from the flags. After that, only user clicks re-sync it, because
    // setChecked called from code emits no clicked signal.
    if (everyDayFollows) {
        m_everyDay->setEnabled(flags.autoUpdate);
        connect(m_autoUpdate, &QCheckBox::clicked, this,
                [this] { m_everyDay->setEnabled(m_autoUpdate->isChecked()); });
    }
}

// The marks are listed in the struct's field order. A disabled daily box still reports its mark.
UpdateOptionFlags UpdateOptionControls::Flags() const {
    return {m_autoUpdate->isChecked(), m_everyDay->isChecked(), m_autoRun->isChecked()};
}

// The combo box has one entry, so index 0 is always current.
QComboBox* MakeGameVersionComboBox(const QString& accessibleName, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("gameVersionComboBox"));
    box->setAccessibleName(accessibleName);
    box->addItem(QStringLiteral("公测客户端"));
    box->setCurrentIndex(0);
    return box;
}

}  // namespace kaldra::gui
