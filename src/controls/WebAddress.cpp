/*
 * Parses the trimmed address tolerantly and returns it only for an http or https scheme, in any
 * letter case, with a non-empty host; otherwise it returns an empty URL.
 */
#include "controls/WebAddress.h"

namespace kaldra::gui {

QUrl CheckedWebAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        return {};
    }
    return url;
}

}  // namespace kaldra::gui
