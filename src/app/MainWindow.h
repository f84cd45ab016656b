#pragma once

#include <QMainWindow>

namespace kaldra::gui {

// The main frame; the form, menus and tray join it later.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace kaldra::gui
