#pragma once
// The client's pictures, drawn for this project as SVG and compiled into the
// program as Qt resources.

#include <QString>
#include <QStringList>

namespace kaldra::gui::pictures {

inline const QString kAppIcon = QStringLiteral(":/pictures/app-icon.svg");
inline const QString kTrayIcon = QStringLiteral(":/pictures/tray-icon.svg");
inline const QString kSplash = QStringLiteral(":/pictures/splash.svg");
inline const QString kWizardIcon = QStringLiteral(":/pictures/wizard-icon.svg");
inline const QString kReducedMode = QStringLiteral(":/pictures/reduced-mode.svg");

// A toolbar button's picture: name is one of login, logout, backup-download,
// backup-upload, plugins, settings, scanner, cleanup; active is the state
// under the mouse or pressed.
QString ToolbarPicture(const QString& name, bool active);

// The eight toolbar picture names, in the toolbar's order.
const QStringList& ToolbarNames();

// Every picture above, toolbar pictures in both states included.
QStringList AllPictures();

// Registers the resources of this static library; call once before the first
// picture is used (the program's main, each test program, the screenshots).
void InitPictures();

}  // namespace kaldra::gui::pictures
