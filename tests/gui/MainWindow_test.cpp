#include "app/MainWindow.h"

#include <gtest/gtest.h>

namespace kaldra::gui {
namespace {

TEST(MainWindow, CarriesTheClientTitle) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("KaldraMorvik插件更新客户端"));
}

}  // namespace
}  // namespace kaldra::gui
