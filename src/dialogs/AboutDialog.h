#pragma once
// The about box: the client's name and version, the plugin home page, the
// maker.

#include <QDialog>

#include "dialogs/DialogParts.h"

namespace kaldra::gui {

struct AboutModel {
    QString homeUrl;  // HOME_URL of the remote settings; the link is off unless http/https
};

// "KaldraMorvik插件更新客户端1.1.3253版"
QString AboutVersionText();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const AboutModel& model, UrlOpener opener, QWidget* parent = nullptr);
};

void RunAboutDialog(QWidget* parent, const QString& homeUrl);

}  // namespace kaldra::gui
