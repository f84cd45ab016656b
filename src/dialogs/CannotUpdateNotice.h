#pragma once
// The notice shown before the program closes when no mirror delivered the
// remote settings: report the problem in the support group or leave a
// message on the feedback page.

#include <QDialog>
#include <string>

#include "dialogs/DialogParts.h"

namespace kaldra::gui {

struct CannotUpdateModel {
    QString feedbackUrl;   // the link's address; the link is off unless http/https
    QString supportGroup;  // the chat group's number; "" leaves it out of the text
};

// The two values from the installation settings.
CannotUpdateModel LoadCannotUpdateModel(const std::string& programFolder);

// The notice's text for a support group number ("" for none).
QString CannotUpdateText(const QString& supportGroup);

class CannotUpdateNotice : public QDialog {
    Q_OBJECT
public:
    CannotUpdateNotice(const CannotUpdateModel& model, UrlOpener opener, QWidget* parent = nullptr);
};

// Modal; the caller ends the process afterwards.
void RunCannotUpdateNotice(QWidget* parent, const std::string& programFolder);

}  // namespace kaldra::gui
