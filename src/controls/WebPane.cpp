/*
 * Provides the web pane in one of two builds. With WebEngine, a view whose page refuses every
 * navigation that is not a web address. Without it, a read-only text browser that shows the
 * address as a link, which hands clicks to the desktop browser. Navigate checks each address and
 * either clears the view or shows the page. pageShown comes from the engine's loadFinished, or
 * else from a queued emit. PrepareWebPane must run before the QApplication is created.
 */
#include "controls/WebPane.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/WebAddress.h"

#ifdef KALDRA_WITH_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

#include "platform/ProcessInfo.h"

namespace kaldra::gui {
namespace {

#ifdef KALDRA_WITH_WEBENGINE
// The page follows web addresses only, also from its own links and scripts.
class WebOnlyPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // This applies to every navigation the page makes, not only to Navigate. A refused request
        // is not loaded.
        return !CheckedWebAddress(url.toString()).isEmpty();
    }
};

QWidget* MakeView(WebPane* parent) {
    auto* view = new QWebEngineView(parent);
    view->setObjectName(QStringLiteral("webEngineView"));
    view->setPage(new WebOnlyPage(view));
    view->setAccessibleName(QStringLiteral("网页"));
    // The engine's loadFinished success flag goes straight out as pageShown.
    QObject::connect(view, &QWebEngineView::loadFinished, parent, &WebPane::pageShown);
    return view;
}

void ShowPage(QWidget* view, const QString& url) {
    static_cast<QWebEngineView*>(view)->setUrl(QUrl(url, QUrl::StrictMode));
}

void ClearPage(QWidget* view) {
    // Empty HTML blanks the view.
    static_cast<QWebEngineView*>(view)->setHtml(QString());
}
#else
// Without a browser engine the pane is a read-only view that offers the page
// to the desktop's browser; it never fetches anything itself, so the GUI
// thread does no network work.
QWidget* MakeView(WebPane* parent) {
    auto* view = new QTextBrowser(parent);
    view->setObjectName(QStringLiteral("webTextBrowser"));
    view->setReadOnly(true);
    // Links are not followed inside the view. anchorClicked hands them to the check below.
    view->setOpenLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setAccessibleName(QStringLiteral("网页"));
    QPalette white = view->palette();
    white.setColor(QPalette::Base, Qt::white);
    view->setPalette(white);
    QObject::connect(view, &QTextBrowser::anchorClicked, view, [](const QUrl& url) {
        // The address is checked again here because the anchor comes from the shown page.
        if (!CheckedWebAddress(url.toString()).isEmpty()) {
            QDesktopServices::openUrl(url);
        }
    });
    return view;
}

void ShowPage(QWidget* view, const QString& url) {
    // Escaping keeps the address from adding markup; "&" becomes "&amp;". The escaped text serves
    // as both the link target and the link text.
    const QString shown = url.toHtmlEscaped();
    static_cast<QTextBrowser*>(view)->setHtml(
        QStringLiteral("<p align=\"center\" style=\"margin-top:110px\">"
                       "<a href=\"%1\">%1</a></p>")
            .arg(shown));
}

void ClearPage(QWidget* view) {
    static_cast<QTextBrowser*>(view)->clear();
}
#endif

}  // namespace

bool WebPane::HasBrowserEngine() {
#ifdef KALDRA_WITH_WEBENGINE
    return true;
#else
    return false;
#endif
}

void PrepareWebPane() {
#ifdef KALDRA_WITH_WEBENGINE
    // Qt WebEngine needs this attribute set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (platform::RunningAsSuperuser() &&
        qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
}

WebPane::WebPane(QWidget* parent) : QWidget(parent) {
    m_view = MakeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void WebPane::Navigate(const QString& url) {
    if (CheckedWebAddress(url).isEmpty()) {
        // A refused address also empties Url(), so that it names nothing being shown.
        m_url.clear();
        ClearPage(m_view);
        return;
    }
    m_url = url;
    ShowPage(m_view, url);
    if (!HasBrowserEngine()) {
        // The link is drawn at once.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT pageShown(true); }, Qt::QueuedConnection);
    }
}

}  // namespace kaldra::gui
