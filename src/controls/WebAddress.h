#pragma once
// The one check every web address passes before a browser, the web pane or
// a link gets it: http or https with a host. Anything else (a file, a script
// scheme, an empty or garbled setting from the server) is refused.

#include <QString>
#include <QUrl>

namespace kaldra::gui {

// address as a URL when it is a web address, else an empty URL.
QUrl CheckedWebAddress(const QString& address);

}  // namespace kaldra::gui
