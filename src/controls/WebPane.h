#pragma once
// The main form's web pane. Callers only navigate; whether a browser engine
// (Qt WebEngine, the default where it is installed)
// or a plain read-only text view shows the page stays inside.

#include <QString>
#include <QWidget>

namespace kaldra::gui {

class WebPane : public QWidget {
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);

    // Shows the page at url. Only http and https addresses are followed;
    // anything else leaves the pane empty.
    void Navigate(const QString& url);
    // The address last accepted by Navigate, empty when none.
    QString Url() const { return m_url; }

    // True when a browser engine shows the pages.
    static bool HasBrowserEngine();

Q_SIGNALS:
    // The page of the last Navigate is drawn (ok) or could not be loaded.
    void pageShown(bool ok);

private:
    QString m_url;
    QWidget* m_view = nullptr;
};

// What the browser engine needs before the QApplication exists (shared GL
// contexts; as the superuser, its sandbox off, which it refuses to run
// with). Nothing without the engine.
void PrepareWebPane();

}  // namespace kaldra::gui
