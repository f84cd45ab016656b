// The undo's windows: the restore dialog's check boxes become the model it
// returns, the confirmation names every plugin with the versions it goes
// back from and to, and the result says what could not be put back.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include "app/UndoCommands.h"
#include "dialogs/RestoreAddonsDialog.h"
#include "kit/ModalGuard.h"
#include "platform/TextCodec.h"

namespace kaldra::gui {
namespace {

// Rows are name, file count, time text and checked state; only the middle row starts checked and
// one count is zero, so the test can tell states set through the widget from those it was built
// with.
RestoreAddonsModel ThreeAddons() {
    RestoreAddonsModel model;
    model.addons = {{QStringLiteral("OldBags"), 12, QStringLiteral("2026-12-13 15:40"), false},
                    {QStringLiteral("地图助手"), 3, QStringLiteral("2026-12-12 09:00"), true},
                    {QStringLiteral("Empty"), 0, QStringLiteral("2026-12-01 20:15"), false}};
    return model;
}

TEST(RestoreAddonsDialogTest, CheckBoxesBecomeTheModel) {
    ModalGuard guard;
    RestoreAddonsDialog dialog(ThreeAddons());
    dialog.show();
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("addonsTreeWidget"));
    ASSERT_NE(list, nullptr);
    // The list must carry an accessible name, not only an object name.
    EXPECT_FALSE(list->accessibleName().isEmpty());
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("12"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("2026-12-13 15:40"));
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);

    // Both rows are flipped through the widget and Model() is read afterwards, so the returned
    // model must be taken from the boxes as they stand, not kept from construction.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    const RestoreAddonsModel model = dialog.Model();
    ASSERT_EQ(model.addons.size(), 3u);
    EXPECT_TRUE(model.addons[0].checked);
    EXPECT_FALSE(model.addons[1].checked);
    EXPECT_FALSE(model.addons[2].checked);
    EXPECT_EQ(model.addons[1].name, QStringLiteral("地图助手"));

    ASSERT_NE(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")), nullptr);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    // Accepting the dialog does not reset the boxes; row 0 stays checked in the model read after
    // the click.
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Model().addons[0].checked);
}

// Each versions entry is folder, version to go back to, current version, as the expected texts
// show: {"Bag","1","2"} reads "2 → 1", and Meter's empty target reads as removal. Bag is found in
// the catalogue, so its GBK name is converted and shown with the folder in brackets; Meter is not,
// so its folder stands alone. One movedBack path gives the count of 1 in the text.
TEST(UndoTextsTest, TheQuestionNamesPluginsAndVersions) {
    RollbackReport plan;
    plan.summary.started = 1797176160;
    plan.summary.versions = {{"Bag", "1", "2"}, {"Meter", "", "5"}};
    plan.movedBack = {"interface/Foreign"};
    std::vector<PluginInfo> catalogue(1);
    catalogue[0].folder = "Bag";
    catalogue[0].name = platform::Utf8ToGbk("背包");
    const QString text = UndoQuestionText(plan, catalogue);
    EXPECT_TRUE(text.contains(QStringLiteral("背包（Bag）：2 → 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Meter：5 → 移除"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("隔离的 1 个插件"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("暂不更新"))) << text.toStdString();

    // An empty report must not mention files that could not be put back; once missing has an
    // entry, its path appears in the done text.
    RollbackReport done;
    EXPECT_FALSE(UndoDoneText(done).contains(QStringLiteral("无法放回")));
    done.missing = {"interface/Bag/bag.lua：更新前的文件已不在 x 里"};
    EXPECT_TRUE(UndoDoneText(done).contains(QStringLiteral("interface/Bag/bag.lua")));
}

}  // namespace
}  // namespace kaldra::gui
