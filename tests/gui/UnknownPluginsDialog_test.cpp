// The unknown plugins question: the YES rule, the details toggle, the answer
// and the policy it leads to, the file counts of the list.

#include "dialogs/UnknownPluginsDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "config/DialogChoices.h"
#include "config/LocalSettings.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

using kit::Child;

// One plugin with files and one with none, one of them with a non-Latin name, as name and
// file-count pairs for the details list.
UnknownPluginsModel TwoPlugins() {
    UnknownPluginsModel model;
    model.plugins = {{QStringLiteral("OldBags"), 12}, {QStringLiteral("地图助手"), 0}};
    return model;
}

// The guard lives for the whole of each test, around every dialog the test opens.
class UnknownPluginsTest : public ::testing::Test {
protected:
    ModalGuard guard;
};

// The dialog opens compact: the list is hidden, isolating stays off until the confirmation is
// typed while keeping is allowed at once, the remember box is clear, and focus starts in the
// three-character confirmation box.
TEST_F(UnknownPluginsTest, OpensShortWithIsolateDisabled) {
    UnknownPluginsDialog dialog(TwoPlugins());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("不明插件"));
    EXPECT_FALSE(Child<QPushButton>(dialog, "isolateButton")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "keepButton")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "rememberCheckBox")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(dialog, "confirmLineEdit")->maxLength(), 3);
    EXPECT_EQ(dialog.focusWidget(), Child<QLineEdit>(dialog, "confirmLineEdit"));
    EXPECT_FALSE(Child<QTreeWidget>(dialog, "pluginsTreeWidget")->isVisible());
    EXPECT_EQ(Child<QPushButton>(dialog, "detailsButton")->text(), QStringLiteral("查看详情>>"));
}

// The short waits let the layout settle before heights are compared; opening the details must grow
// the dialog by more than 100 pixels, and closing them must return it to exactly the first height.
TEST_F(UnknownPluginsTest, DetailsButtonShowsAndHidesTheList) {
    UnknownPluginsDialog dialog(TwoPlugins());
    dialog.show();
    QTest::qWait(10);
    auto* details = Child<QPushButton>(dialog, "detailsButton");
    auto* list = Child<QTreeWidget>(dialog, "pluginsTreeWidget");
    const int shortHeight = dialog.height();

    QTest::mouseClick(details, Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(Child<QFrame>(dialog, "detailsLine")->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("隐藏详情<<"));
    EXPECT_GT(dialog.height(), shortHeight + 100);
    // Rows follow the model's order, and a count of zero is still written out as text.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("插件"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("包含文件数目"));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("OldBags"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("12"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("0"));

    QTest::mouseClick(details, Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("查看详情>>"));
    EXPECT_EQ(dialog.height(), shortHeight);
}

// The check is exact and case-sensitive on the box's text, not on the keys typed: with a limit of
// three characters "YESS" is cut to "YES" and enables isolating, while "NOYES" becomes "NOY" and
// leaves it off.
TEST_F(UnknownPluginsTest, OnlyYesTypedExactlyEnablesIsolate) {
    struct Case {
        const char* typed;
        bool enabled;
        const char* shown;
    };
    const Case cases[] = {
        {"yes", false, "yes"},   {"Yes", false, "Yes"}, {"YE", false, "YE"},
        {"YES", true, "YES"},    {"YESS", true, "YES"},  // the box takes three characters
        {"NOYES", false, "NOY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        UnknownPluginsDialog dialog(TwoPlugins());
        dialog.show();
        auto* edit = Child<QLineEdit>(dialog, "confirmLineEdit");
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(Child<QPushButton>(dialog, "isolateButton")->isEnabled(), c.enabled);
    }
}

// The button follows every edit, so matching once does not keep it enabled after the text changes.
TEST_F(UnknownPluginsTest, DeletingALetterDisablesIsolateAgain) {
    UnknownPluginsDialog dialog(TwoPlugins());
    dialog.show();
    auto* edit = Child<QLineEdit>(dialog, "confirmLineEdit");
    auto* isolate = Child<QPushButton>(dialog, "isolateButton");
    QTest::keyClicks(edit, QStringLiteral("YES"));
    ASSERT_TRUE(isolate->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(isolate->isEnabled());
}

// Every way out of the dialog, with and without the remember box, and the
// policy the answer stores.
TEST_F(UnknownPluginsTest, AnswersAndThePolicyTheyStore) {
    // Close and Escape count as Keep. The stored policy is 0 whenever remember is clear, 1 for a
    // remembered Isolate and 2 for a remembered Keep.
    enum class Way { Isolate, Keep, Close, Escape };
    struct Case {
        Way way;
        bool remember;
        UnknownPluginsAnswer answer;
        int policy;
    };
    const Case cases[] = {
        {Way::Isolate, true, UnknownPluginsAnswer::Isolate, 1},
        {Way::Isolate, false, UnknownPluginsAnswer::Isolate, 0},
        {Way::Keep, true, UnknownPluginsAnswer::Keep, 2},
        {Way::Keep, false, UnknownPluginsAnswer::Keep, 0},
        {Way::Close, true, UnknownPluginsAnswer::Keep, 2},
        {Way::Close, false, UnknownPluginsAnswer::Keep, 0},
        {Way::Escape, true, UnknownPluginsAnswer::Keep, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.way) << " remember " << c.remember);
        // A new folder for each case, so each settings read sees only this case's answer.
        test::TempDir dir;
        UnknownPluginsDialog dialog(TwoPlugins());
        dialog.show();
        // YES is typed in every case, so Keep, Close and Escape must give Keep even while
        // isolating is enabled.
        QTest::keyClicks(Child<QLineEdit>(dialog, "confirmLineEdit"), QStringLiteral("YES"));
        if (c.remember) {
            // click(): mouse clicks at one place in quick succession across the
            // cases would count as double clicks.
            Child<QCheckBox>(dialog, "rememberCheckBox")->click();
        }
        switch (c.way) {
            case Way::Isolate:
                QTest::mouseClick(Child<QPushButton>(dialog, "isolateButton"), Qt::LeftButton);
                break;
            case Way::Keep:
                QTest::mouseClick(Child<QPushButton>(dialog, "keepButton"), Qt::LeftButton);
                break;
            case Way::Close:
                dialog.close();
                break;
            case Way::Escape:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
        }
        // Every way out hides the dialog before its model is read.
        EXPECT_FALSE(dialog.isVisible());
        const UnknownPluginsModel model = dialog.Model();
        EXPECT_EQ(model.answer, c.answer);
        EXPECT_EQ(model.remember, c.remember);
        // What the caller stores for this answer.
        ASSERT_TRUE(SaveUnknownPluginPolicy(
            dir.Path(), model.answer == UnknownPluginsAnswer::Isolate, model.remember));
        EXPECT_EQ(
            settings::ReadInt(settings::GameSetPath(dir.Path()), settings::kUnknownPluginPolicy),
            c.policy);
    }
}

// Files are counted at any depth below a plugin's folder: bags.lua, ui/frame.xml and
// ui/deep/art.tga make 3, while the file under .svn is skipped. A tree of empty folders counts 0,
// a name with no folder also gives a row with 0, and rows keep the order of the names passed.
TEST_F(UnknownPluginsTest, RowsCountFilesBelowEachPluginButNotInDotFolders) {
    test::TempDir dir;
    dir.WriteFile("interface/Bags/bags.lua", "x");
    dir.WriteFile("interface/Bags/ui/frame.xml", "x");
    dir.WriteFile("interface/Bags/ui/deep/art.tga", "x");
    dir.WriteFile("interface/Bags/.svn/entries", "x");
    platform::CreateFolders(dir / "interface/EmptyShell/a/b");
    const auto rows = UnknownPluginRows(dir / "interface", {"Bags", "EmptyShell", "Vanished"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Bags"));
    EXPECT_EQ(rows[0].fileCount, 3);
    EXPECT_EQ(rows[1].fileCount, 0);
    EXPECT_EQ(rows[2].fileCount, 0);
}

}  // namespace
}  // namespace kaldra::gui
