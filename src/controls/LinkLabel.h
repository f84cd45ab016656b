#pragma once
// A hyperlink label: a caption drawn as a link with a pointing hand that
// hands its address to the browser when clicked or activated from the
// keyboard. Only http and https addresses with a host ever reach the
// browser; anything else (a file, a script scheme, an empty setting) is
// shown but opens nothing.

#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

namespace kaldra::gui {

// Opens an address in the user's browser. Tests pass a recorder.
using UrlOpener = std::function<void(const QUrl&)>;

// The desktop's browser (QDesktopServices), for web addresses only.
UrlOpener DefaultUrlOpener();

class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent = nullptr);
    LinkLabel(const QString& caption, const QString& address, QWidget* parent = nullptr);

    // caption is shown as plain text; address is where a click goes.
    void SetLink(const QString& caption, const QString& address);
    // Replaces the browser (DefaultUrlOpener) with opener.
    void SetOpener(UrlOpener opener);

    QString Caption() const { return m_caption; }
    // The checked address; empty when the given one is no web address.
    QUrl Address() const { return m_address; }

    // What a click does: true when the address went to the opener.
    bool Open();

private:
    QString m_caption;
    QUrl m_address;
    UrlOpener m_opener;
};

}  // namespace kaldra::gui
