#pragma once
// The main form's web pane. Callers only navigate; whether a browser engine
// or a plain read-only text view shows the page stays inside.

#include <QString>
#include <QWidget>

class QTextBrowser;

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

private:
    QString m_url;
    QTextBrowser* m_view = nullptr;
};

// True for an absolute http or https address.
bool IsWebAddress(const QString& url);

}  // namespace kaldra::gui
