#include "dialogs/DialogParts.h"

#include <QDesktopServices>
#include <QFrame>
#include <QIcon>

#include "app/Pictures.h"

namespace kaldra::gui {

UrlOpener DefaultUrlOpener() {
    return [](const QUrl& url) {
        if (!WebAddress(url.toString()).isEmpty()) {
            QDesktopServices::openUrl(url);
        }
    };
}

QUrl WebAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return {};
    }
    return url;
}

QLabel* MakeIconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("iconLabel"));
    label->setPixmap(QIcon(pictures::kAppIcon).pixmap(32, 32));
    label->setFixedSize(32, 32);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setAccessibleName(QStringLiteral("KaldraMorvik"));
    return label;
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
    line->setFixedHeight(1);
    line->setAccessibleName(QStringLiteral("separator"));
    return line;
}

QLabel* MakeLinkLabel(QWidget* parent, const QString& text, const QString& address,
                      UrlOpener opener, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    const QUrl url = WebAddress(address);
    // The address itself never goes into the rich text: only our caption is
    // shown, and the click hands the checked URL over.
    label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    label->setAccessibleName(text);
    label->setCursor(Qt::PointingHandCursor);
    label->setEnabled(!url.isEmpty());
    if (!url.isEmpty()) {
        label->setToolTip(url.toString());
    }
    QObject::connect(label, &QLabel::linkActivated, label,
                     [url, opener = std::move(opener)](const QString&) {
                         if (!url.isEmpty() && opener) {
                             opener(url);
                         }
                     });
    return label;
}

}  // namespace kaldra::gui
