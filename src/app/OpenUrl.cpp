/*
 * Checks an address and opens it in the browser, or passes it to the test opener while one is set.
 * The opener is a function-local static, so it exists before the first call.
 */
#include "app/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

#include "controls/WebAddress.h"

namespace kaldra::gui {
namespace {

std::function<void(const QString&)>& Opener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

bool OpenWebAddress(const std::string& address) {
    const QUrl url = CheckedWebAddress(QString::fromStdString(address));
    // An empty URL from the check marks a rejected address, so nothing is opened and the call
    // returns false.
    if (url.isEmpty()) {
        return false;
    }
    if (Opener()) {
        Opener()(url.toString());
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void SetWebAddressOpener(std::function<void(const QString&)> opener) {
    Opener() = std::move(opener);
}

}  // namespace kaldra::gui
