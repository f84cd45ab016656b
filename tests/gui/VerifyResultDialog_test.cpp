// The result of "校验插件文件": intact and differing plugins as rows with
// their files, the repair offered only when files can be fetched again, the
// refusal shown instead of a list, and the model made from a comparison.

#include "dialogs/VerifyResultDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"

namespace kaldra::gui {
namespace {

using kit::Child;

class VerifyResultTest : public ::testing::Test {
protected:
    ModalGuard guard;
};

// A model is its plugin rows, a failure text and the repair flag; each row is a name with changed,
// missing and extra file lists. Repair is offered only when some file is changed or missing: an
// extra file alone makes the summary report a difference but leaves repair off. Rows include
// intact plugins, so the second case has 2. With a failure, the summary begins with a fixed prefix
// and the first clause of the failure text, and no rows are made.
TEST_F(VerifyResultTest, ShowsEachPluginAndOffersTheRepairOnlyWhenFilesCanBeFetched) {
    const struct {
        const char* name;
        VerifyResultModel model;
        const char* summary;
        bool repair;
        int rows;
    } cases[] = {
        {"all intact",
         {{{QStringLiteral("背包整理"), {}, {}, {}}}, {}, false},
         "所有插件的文件都与服务器上的一致。",
         false,
         1},
        {"changed and missing",
         {{{QStringLiteral("背包整理"),
            {QStringLiteral("MorvikBag/bag.lua")},
            {QStringLiteral("MorvikBag/skin/a.tga")},
            {}},
           {QStringLiteral("伤害统计"), {}, {}, {}}},
          {},
          false},
         "有1个插件的文件与服务器上的不一致。",
         true,
         2},
        {"only an extra file",
         {{{QStringLiteral("背包整理"), {}, {}, {QStringLiteral("MorvikBag/mine.txt")}}},
          {},
          false},
         "有1个插件的文件与服务器上的不一致。",
         false,
         1},
        {"refused manifest",
         {{}, QStringLiteral("服务器的文件清单签名无效，可能已被篡改，本次不更新"), false},
         "无法校验插件文件：服务器的文件清单签名无效",
         false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifyResultDialog dialog(c.model);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("校验插件文件"));
        EXPECT_TRUE(
            Child<QLabel>(dialog, "summaryLabel")->text().startsWith(QString::fromUtf8(c.summary)));
        EXPECT_EQ(Child<QPushButton>(dialog, "repairButton")->isEnabled(), c.repair);
        auto* list = Child<QTreeWidget>(dialog, "pluginsTreeWidget");
        EXPECT_EQ(list->topLevelItemCount(), c.rows);
        // The list is shown exactly when there is no failure text, and it keeps an accessible name
        // in both cases.
        EXPECT_EQ(list->isVisible(), c.model.failure.isEmpty());
        EXPECT_FALSE(list->accessibleName().isEmpty());
    }
}

// A plugin with one file of each kind gets one child row per file, in the order changed, missing,
// extra, each labelled by its kind, and the differing plugin starts expanded so its files are seen
// at once.
TEST_F(VerifyResultTest, DifferingPluginsListTheirFilesAndRepairIsTheAnswer) {
    VerifyResultModel model;
    model.plugins = {{QStringLiteral("背包整理"),
                      {QStringLiteral("MorvikBag/bag.lua")},
                      {QStringLiteral("MorvikBag/skin/a.tga")},
                      {QStringLiteral("MorvikBag/mine.txt")}}};
    VerifyResultDialog dialog(model);
    dialog.show();
    const QTreeWidgetItem* plugin =
        Child<QTreeWidget>(dialog, "pluginsTreeWidget")->topLevelItem(0);
    ASSERT_EQ(plugin->childCount(), 3);
    EXPECT_TRUE(plugin->isExpanded());
    EXPECT_EQ(plugin->text(1), QStringLiteral("不一致"));
    EXPECT_EQ(plugin->child(0)->text(0), QStringLiteral("MorvikBag/bag.lua"));
    EXPECT_EQ(plugin->child(0)->text(1), QStringLiteral("已修改"));
    EXPECT_EQ(plugin->child(1)->text(1), QStringLiteral("缺少"));
    EXPECT_EQ(plugin->child(2)->text(1), QStringLiteral("多余"));

    // Clicking repair accepts the dialog and sets repair in the model it returns.
    QTest::mouseClick(Child<QPushButton>(dialog, "repairButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Model().repair);
}

// Each report folder is looked up in the catalogue: a match gives the catalogue name converted
// from GBK, and a folder with no entry keeps its folder name. Rows keep the report's order and
// carry the missing lists over.
TEST_F(VerifyResultTest, ModelNamesPluginsAsTheCatalogueDoes) {
    VerifyReport report;
    PluginDifferences bag;
    bag.folder = "MorvikBag";
    bag.missing = {"MorvikBag/bag.lua"};
    PluginDifferences other;
    other.folder = "Unlisted";
    report.plugins = {bag, other};
    PluginInfo info;
    info.folder = "MorvikBag";
    info.name = "\xB1\xB3\xB0\xFC";  // 背包 in GBK
    const VerifyResultModel model = VerifyModelFrom(report, {info});
    ASSERT_EQ(model.plugins.size(), 2u);
    EXPECT_EQ(model.plugins[0].name, QStringLiteral("背包"));
    EXPECT_EQ(model.plugins[0].missing, QStringList{QStringLiteral("MorvikBag/bag.lua")});
    EXPECT_EQ(model.plugins[1].name, QStringLiteral("Unlisted"));

    // A failed result becomes the failure text, carried over unchanged, with no plugin rows.
    const VerifyResultModel refused = VerifyModelFrom(Fail("没有文件清单"), {});
    EXPECT_EQ(refused.failure, QStringLiteral("没有文件清单"));
    EXPECT_TRUE(refused.plugins.empty());
}

}  // namespace
}  // namespace kaldra::gui
