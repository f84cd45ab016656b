#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace kaldra::gui {
namespace {

TEST(MainWindow, CarriesTheClientTitle) {
    int argc = 1;
    char name[] = "test_gui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("KaldraMorvik插件更新客户端"));
}

}  // namespace
}  // namespace kaldra::gui
