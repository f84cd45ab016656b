#include "controls/LinkLabel.h"

#include <QDesktopServices>

#include "controls/WebAddress.h"

namespace kaldra::gui {

UrlOpener DefaultUrlOpener() {
    return [](const QUrl& url) {
        if (!CheckedWebAddress(url.toString()).isEmpty()) {
            QDesktopServices::openUrl(url);
        }
    };
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent), m_opener(DefaultUrlOpener()) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [this](const QString&) { Open(); });
}

LinkLabel::LinkLabel(const QString& caption, const QString& address, QWidget* parent)
    : LinkLabel(parent) {
    SetLink(caption, address);
}

void LinkLabel::SetLink(const QString& caption, const QString& address) {
    m_caption = caption;
    m_address = CheckedWebAddress(address);
    // Neither the caption nor the address becomes markup: the link target is
    // a fixed placeholder and a click opens the checked address. Without a
    // web address the caption is plain text, not a link that does nothing.
    const QString shown = caption.toHtmlEscaped();
    setText(m_address.isEmpty() ? shown : QStringLiteral("<a href=\"#\">%1</a>").arg(shown));
    setAccessibleName(caption);
    setToolTip(m_address.isEmpty() ? QString() : m_address.toString());
    if (m_address.isEmpty()) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
}

void LinkLabel::SetOpener(UrlOpener opener) {
    m_opener = std::move(opener);
}

bool LinkLabel::Open() {
    if (m_address.isEmpty() || !m_opener) {
        return false;
    }
    m_opener(m_address);
    return true;
}

}  // namespace kaldra::gui
