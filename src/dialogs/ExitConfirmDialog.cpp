/*
 * Asks whether to end the client, with a box to stop the question later. Only OK saves the box's
 * state, through the overridden accept. RunExitConfirmDialog reports whether OK was chosen.
 */
#include "dialogs/ExitConfirmDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/DialogChoices.h"
#include "dialogs/DialogParts.h"

namespace kaldra::gui {

ExitConfirmDialog::ExitConfirmDialog(std::string programFolder, QWidget* parent)
    : QDialog(parent), m_programFolder(std::move(programFolder)) {
    setObjectName(QStringLiteral("exitConfirmDialog"));
    setWindowTitle(QStringLiteral("退出"));

    auto* text = new QLabel(
        QStringLiteral("该操作将结束KaldraMorvik插件客户端的运行，您确定要退出吗？"), this);
    text->setObjectName(QStringLiteral("questionLabel"));
    text->setWordWrap(true);
    // Word wrap with a fixed 260-pixel width keeps the question a narrow block beside the icon;
    // the fixed-size layout then sizes the window to it.
    text->setFixedWidth(260);
    m_dontAsk = new QCheckBox(QStringLiteral("以后不再提示我"), this);
    m_dontAsk->setObjectName(QStringLiteral("dontAskCheckBox"));

    auto* buttons = MakeOkCancelButtons(this);

    auto* top = new QHBoxLayout;
    top->addWidget(MakeIconLabel(this), 0, Qt::AlignTop);
    top->addWidget(text, 1);
    top->setSpacing(12);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_dontAsk);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addWidget(MakeSeparatorLine(this, QStringLiteral("separatorLine")));
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ExitConfirmModel ExitConfirmDialog::Model() const {
    // Read live from the box, so it reflects the tick at the moment of the call.
    return {m_dontAsk->isChecked()};
}

// Cancel, Escape and the close button go through reject, not here, so they leave Exit/IsTips
// untouched.
void ExitConfirmDialog::accept() {
    // A failed write only means the question comes again next time.
    SaveExitTips(m_programFolder, Model().dontAskAgain);
    QDialog::accept();
}

bool RunExitConfirmDialog(QWidget* parent, const std::string& programFolder) {
    ExitConfirmDialog dialog(programFolder, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace kaldra::gui
