#pragma once
// Small pieces the client's dialogs share: the client icon in the top-left
// corner, the 1-pixel separator line, the OK and Cancel buttons and a link
// label. Addresses reach the
// browser only through LinkLabel's opener.

#include <QLabel>
#include <QString>

#include "controls/LinkLabel.h"

class QDialog;
class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QWidget;

namespace kaldra::gui {

// The client icon at 32 x 32, as the dialogs show it top left.
QLabel* MakeIconLabel(QWidget* parent);

// A sunken horizontal line one pixel high, as wide as its layout makes it.
QFrame* MakeSeparatorLine(QWidget* parent, const QString& objectName);

// "确定" as the default button holding the focus, and "取消" unless okOnly,
// in a button box that accepts or rejects dialog.
QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, bool okOnly = false);

// "确定" and "取消" at the right end of a row, accepting or rejecting dialog.
// Neither is a default button: Enter inside the dialog's pages does nothing.
QHBoxLayout* MakeQuietOkCancelRow(QDialog* dialog);

// A dialog's link: a LinkLabel that calls opener with address when clicked,
// disabled when address is no web address.
LinkLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                         UrlOpener opener, const QString& objectName);

}  // namespace kaldra::gui
