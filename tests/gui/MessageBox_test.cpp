// The boxes every question of the window client goes through.
#include "dialogs/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

namespace kaldra::gui {
namespace {

// One button set and icon combination, with the captions it must show and the icon's accessible
// name.
struct BoxCase {
    PromptButtons buttons;
    PromptIcon icon;
    std::vector<QString> captions;
    const char* iconName;  // what a screen reader says for the picture
};

// Each box must show exactly the listed captions, with no extra buttons, and its icon label must
// carry the accessible name.
TEST(MessageBox, OurCaptionsAndAnIconAReaderCanName) {
    const BoxCase cases[] = {
        {PromptButtons::Ok, PromptIcon::Information, {QStringLiteral("确定")}, "信息"},
        {PromptButtons::OkCancel,
         PromptIcon::Warning,
         {QStringLiteral("确定"), QStringLiteral("取消")},
         "警告"},
        {PromptButtons::YesNo,
         PromptIcon::Question,
         {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")},
         "询问"},
        {PromptButtons::Ok, PromptIcon::Error, {QStringLiteral("确定")}, "错误"},
    };
    for (const BoxCase& c : cases) {
        const auto box = MakeMessageBox(nullptr, QStringLiteral("标题"), QStringLiteral("正文"),
                                        c.buttons, c.icon);
        // Button order depends on the platform's dialog layout, so captions are compared by
        // membership plus count rather than position.
        QStringList shown;
        for (QAbstractButton* button : box->buttons()) {
            shown << button->text();
        }
        for (const QString& caption : c.captions) {
            EXPECT_TRUE(shown.contains(caption)) << caption.toStdString();
        }
        EXPECT_EQ(shown.size(), static_cast<int>(c.captions.size()));
        // qt_msgboxex_icon_label is the object name QMessageBox gives its icon label.
        auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->accessibleName(), QString::fromUtf8(c.iconName));
    }
}

}  // namespace
}  // namespace kaldra::gui
