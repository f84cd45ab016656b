#include "controls/WebPane.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kaldra::gui {

bool IsWebAddress(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

WebPane::WebPane(QWidget* parent) : QWidget(parent) {
    // Without a browser engine the pane is a read-only view that offers the
    // page to the desktop's browser; it never fetches anything itself, so
    // the GUI thread does no network work.
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("webTextBrowser"));
    m_view->setReadOnly(true);
    m_view->setOpenLinks(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setAccessibleName(QStringLiteral("网页"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    QPalette white = m_view->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_view->setPalette(white);
    connect(m_view, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (IsWebAddress(url.toString())) {
            QDesktopServices::openUrl(url);
        }
    });
}

void WebPane::Navigate(const QString& url) {
    if (!IsWebAddress(url)) {
        m_url.clear();
        m_view->clear();
        return;
    }
    m_url = url;
    const QString shown = url.toHtmlEscaped();
    m_view->setHtml(QStringLiteral("<p align=\"center\" style=\"margin-top:110px\">"
                                   "<a href=\"%1\">%1</a></p>")
                        .arg(shown));
}

}  // namespace kaldra::gui
