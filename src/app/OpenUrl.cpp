#include "app/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace kaldra::gui {
namespace {

std::function<void(const QString&)>& Opener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

bool OpenWebAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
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
