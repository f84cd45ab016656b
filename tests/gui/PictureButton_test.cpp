/*
 * Exercises PictureButton, a fixed 57×57 toolbar button drawn from a normal and an active picture,
 * whose function text is both tooltip and accessible name. Tests drive it with synthetic enter and
 * leave events, setDown, setEnabled, mouse clicks and key presses, then read CurrentLook and
 * compare grabbed renderings. Through these they check that hover or press shows the active look,
 * and that disabled renders in pure gray whatever the mouse does. They also check that Picture
 * scales with the device pixel ratio, and that missing picture files yield null pictures without
 * breaking painting or the accessible name.
 */
#include "controls/PictureButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "controls/Pictures.h"

namespace kaldra::gui {
namespace {

using Look = PictureButton::Look;

// Builds a toolbar button from a name's normal and active pictures, giving it the function text.
std::unique_ptr<PictureButton> Toolbar(const QString& name, const QString& function) {
    return std::make_unique<PictureButton>(pictures::ToolbarPicture(name, false),
                                           pictures::ToolbarPicture(name, true), function);
}

// Converting to RGB32 drops alpha, so comparisons and the gray check see only colour.
QImage Shown(PictureButton& button) {
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// True when every pixel has equal red, green and blue; an empty image also gives true.
bool AllGray(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)) {
                return false;
            }
        }
    }
    return true;
}

// Sends enter or leave straight to the button instead of moving the real cursor; (10, 10) lies
// inside the 57×57 button.
void Hover(PictureButton& button, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }
}

class PictureButtonTest : public ::testing::Test {
protected:
    // owned is declared before button, so the reference binds to an object that is already
    // constructed.
    PictureButtonTest()
        : owned(Toolbar(QStringLiteral("plugins"), QStringLiteral("插件选择"))), button(*owned) {
        button.setObjectName(QStringLiteral("pluginsButton"));
        button.show();
    }
    std::unique_ptr<PictureButton> owned;
    PictureButton& button;
};

TEST(PictureButtonFunction, IsTheTooltipAndTheAccessibleName) {
    const struct {
        const char* picture;
        const char* function;
    } cases[] = {
        {"login", "登录"},
        {"logout", "注销"},
        {"backup-download", "下载配置"},
        {"backup-upload", "上传配置"},
        {"plugins", "插件选择"},
        {"settings", "设置"},
        {"scanner", "木马查杀"},
        {"cleanup", "插件清理"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const auto button = Toolbar(QString::fromUtf8(c.picture), QString::fromUtf8(c.function));
        button->show();
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.function));
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(c.function));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button.get());
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.function));
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        // Every toolbar button has the same fixed size whatever its picture.
        EXPECT_EQ(button->size(), QSize(57, 57));
        EXPECT_FALSE(button->Picture(Look::Normal, 1).isNull());
    }
}

TEST_F(PictureButtonTest, IsActiveUnderTheMouseAndWhilePressed) {
    EXPECT_EQ(button.CurrentLook(), Look::Normal);
    const QImage normal = Shown(button);

    // Hovering must change both the look and the rendered pixels.
    Hover(button, true);
    EXPECT_EQ(button.CurrentLook(), Look::Active);
    const QImage active = Shown(button);
    EXPECT_NE(active, normal);

    Hover(button, false);
    EXPECT_EQ(button.CurrentLook(), Look::Normal);
    // Leaving restores the exact normal image, not just the look value.
    EXPECT_EQ(Shown(button), normal);

    // Pressing shows the same image as hovering.
    button.setDown(true);
    EXPECT_EQ(button.CurrentLook(), Look::Active);
    EXPECT_EQ(Shown(button), active);
    button.setDown(false);
    EXPECT_EQ(button.CurrentLook(), Look::Normal);
}

TEST_F(PictureButtonTest, DisabledLooksGrayWhateverTheMouseDoes) {
    const QImage normal = Shown(button);
    EXPECT_FALSE(AllGray(normal));

    button.setEnabled(false);
    EXPECT_EQ(button.CurrentLook(), Look::Disabled);
    const QImage disabled = Shown(button);
    EXPECT_NE(disabled, normal);
    // Disabled is both different from normal and entirely gray.
    EXPECT_TRUE(AllGray(disabled));

    Hover(button, true);
    EXPECT_EQ(button.CurrentLook(), Look::Disabled);
    EXPECT_EQ(Shown(button), disabled);

    // Enabled again under the mouse it is active at once, and normal once
    // the mouse leaves.
    button.setEnabled(true);
    EXPECT_EQ(button.CurrentLook(), Look::Active);
    Hover(button, false);
    EXPECT_EQ(button.CurrentLook(), Look::Normal);
    EXPECT_EQ(Shown(button), normal);
}

TEST_F(PictureButtonTest, ClicksByMouseAndKeyboardButNotWhenDisabled) {
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // (28, 28) is the centre of the 57×57 button.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(28, 28));
    EXPECT_EQ(clicked.count(), 1);

    // The button needs focus for Space to click it.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);

    button.setEnabled(false);
    // A disabled button ignores the click, so the count stays at 2.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(28, 28));
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(PictureButtonTest, RendersAtTheDevicePixelRatio) {
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Look look : {Look::Normal, Look::Active, Look::Disabled}) {
            const QPixmap picture = button.Picture(look, ratio);
            // At ratio 2.0 the pixmap is 114×114 pixels, with its ratio set so it still lays out
            // as 57×57.
            EXPECT_EQ(picture.size(), QSize(57, 57) * ratio);
            EXPECT_EQ(picture.devicePixelRatio(), ratio);
        }
    }
}

TEST(PictureButtonMissingPicture, ShowsNothingButKeepsItsFunction) {
    PictureButton button(QStringLiteral(":/pictures/no-such-picture.svg"),
                         QStringLiteral(":/pictures/no-such-picture-active.svg"),
                         QStringLiteral("登录"));
    button.show();
    EXPECT_TRUE(button.Picture(Look::Normal, 1).isNull());
    EXPECT_TRUE(button.Picture(Look::Disabled, 1).isNull());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("登录"));
    // grab forces a paint with null pictures; the test passes if this returns.
    button.grab();  // paints without a picture
}

}  // namespace
}  // namespace kaldra::gui
