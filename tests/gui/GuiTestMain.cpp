// One QApplication for the whole GUI test program: Qt allows only one per
// process, and widgets of one test must not outlive it.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/ClientStyle.h"
#include "controls/Pictures.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time has no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    kaldra::gui::ApplyClientStyle(app);
    kaldra::gui::pictures::InitPictures();
    return RUN_ALL_TESTS();
}
