/*
 * Factory helpers that create the dialogs' shared widgets with their parent set, so Qt's object
 * tree owns each result. Each widget gets a fixed object name, or the caller's. The button helpers
 * also wire their buttons to the dialog's accept and reject.
 */
#include "dialogs/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

#include "controls/Pictures.h"

namespace kaldra::gui {

QLabel* MakeIconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("iconLabel"));
    // The icon is rendered at 32 x 32 and the label pinned to that size, so layouts can neither
    // grow nor shrink it.
    label->setPixmap(QIcon(pictures::kAppIcon).pixmap(32, 32));
    label->setFixedSize(32, 32);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setAccessibleName(QStringLiteral("KaldraMorvik"));
    return label;
}

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, bool okOnly) {
    auto* buttons = new QDialogButtonBox(dialog);
    // AcceptRole and RejectRole make the box emit accepted and rejected, which the connects below
    // turn into the dialog's accept and reject.
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    // Focus starts on OK; a dialog with a field to fill moves it there.
    ok->setFocus();
    if (!okOnly) {
        auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QHBoxLayout* MakeQuietOkCancelRow(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {ok, cancel}) {
        // Both flags are off because QDialog would otherwise make a focused push button the
        // default, and Enter would then accept or reject the dialog.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    // The stretch comes first, which pushes both buttons to the right end of the row.
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QFrame* MakeSeparatorLine(QWidget* parent, const QString& objectName) {
    auto* line = new QFrame(parent);
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    // A sunken line one pixel high draws nothing; a plain one in the mid tone
    // shows.
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setForegroundRole(QPalette::Mid);
    // Fixed at one pixel high; its width is left to the layout.
    line->setFixedHeight(1);
    line->setAccessibleName(QStringLiteral("separator"));
    return line;
}

LinkLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                         UrlOpener opener, const QString& objectName) {
    auto* label = new LinkLabel(text, address, parent);
    label->setObjectName(objectName);
    label->SetOpener(std::move(opener));
    // A link that can go nowhere is shown greyed.
    label->setEnabled(!label->Address().isEmpty());
    return label;
}

}  // namespace kaldra::gui
