#pragma once
// Small pieces the client's dialogs share: the client icon in the top-left
// corner, the 1-pixel separator line, a link label, and the only way a
// dialog hands an address to the browser.

#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

class QFrame;
class QWidget;

namespace kaldra::gui {

// Opens an address in the user's browser. Tests pass a recorder.
using UrlOpener = std::function<void(const QUrl&)>;

// QDesktopServices, for http and https addresses only.
UrlOpener DefaultUrlOpener();

// The address when it is an http or https URL with a host, else an empty URL:
// nothing else may reach the browser.
QUrl WebAddress(const QString& text);

// The client icon at 32 x 32, as the dialogs show it top left.
QLabel* MakeIconLabel(QWidget* parent);

// A sunken horizontal line one pixel high, as wide as its layout makes it.
QFrame* MakeSeparatorLine(QWidget* parent, const QString& objectName);

// A label drawn as a link (hand cursor, underlined blue text) that calls
// opener with address when clicked; disabled when address is no web address.
QLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                      UrlOpener opener, const QString& objectName);

}  // namespace kaldra::gui
