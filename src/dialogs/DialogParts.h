#pragma once
// Small pieces the client's dialogs share: the client icon in the top-left
// corner, the 1-pixel separator line and a link label. Addresses reach the
// browser only through LinkLabel's opener.

#include <QLabel>
#include <QString>

#include "controls/LinkLabel.h"

class QFrame;
class QWidget;

namespace kaldra::gui {

// The client icon at 32 x 32, as the dialogs show it top left.
QLabel* MakeIconLabel(QWidget* parent);

// A sunken horizontal line one pixel high, as wide as its layout makes it.
QFrame* MakeSeparatorLine(QWidget* parent, const QString& objectName);

// A dialog's link: a LinkLabel that calls opener with address when clicked,
// disabled when address is no web address.
LinkLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                         UrlOpener opener, const QString& objectName);

}  // namespace kaldra::gui
