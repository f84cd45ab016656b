/*
 * Drives the plugin selection dialog over a catalogue of PluginInfo records and a temporary
 * GameSet.ini. Each test opens the dialog through OpenPluginSelectionDialog, reads the check state
 * of every row, clicks buttons by object name and then reads back the UpdatePlug keys. The cases
 * show that only records with a name get a row, that a stored key beats a record's own mark, that
 * Select all and Clear all never touch the last record, and that Cancel leaves the file as it was.
 * MessageBoxScript is begun before each test and ended after it.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/DialogEntry.h"
#include "dialogs/MessageBox.h"
#include "kit/ModalGuard.h"
#include "kit/WidgetDriver.h"
#include "platform/TextCodec.h"
#include "support/IniKeys.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Named plugins (GBK texts as the server sends them), then the main
// interface plugin, folder only, last.
std::vector<PluginInfo> Catalogue() {
    // Fields in order: name, size, folder, description, and the default mark used when GameSet.ini
    // has no key for the folder. The first name is GBK-encoded, and the dialog must show it in
    // UTF-8 (checked in the first test).
    return {{platform::Utf8ToGbk("地图插件"), "120KB", "Map", platform::Utf8ToGbk("小地图"), 1},
            {"Bags", "30KB", "Bags", "bag helper", 0},
            {"Timer", "5KB", "Timer", "boss timer", 1},
            {"", "", "Base", "", 1}};
}

class PluginSelectTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBoxScript::Begin(); }
    void TearDown() override { MessageBoxScript::End(); }

    PluginSelectDialog& Open(std::vector<PluginInfo> catalogue = Catalogue()) {
        // Reopening replaces m_dialog and so destroys the previous dialog. Each loop case
        // therefore works on a fresh one.
        m_dialog = OpenPluginSelectionDialog(nullptr, m_program.Path(), catalogue);
        m_dialog->show();
        return *m_dialog;
    }
    QTreeWidget& List() { return *Find<QTreeWidget>(*m_dialog, "pluginListView"); }
    // Rows follow the catalogue order with the nameless records left out, so the checks line up
    // with the records that have a name.
    std::vector<bool> Checks() {
        std::vector<bool> checks;
        for (int row = 0; row < List().topLevelItemCount(); ++row) {
            checks.push_back(List().topLevelItem(row)->checkState(0) == Qt::Checked);
        }
        return checks;
    }
    // The dialog reads and writes this same GameSet.ini in the program folder.
    test::IniKeys Written() const { return test::ReadIniKeys(m_program / "GameSet.ini"); }

    test::TempDir m_program;
    std::unique_ptr<PluginSelectDialog> m_dialog;
    ModalGuard m_guard;
};

TEST_F(PluginSelectTest, ShowsTheNamedRecordsInFourColumns) {
    PluginSelectDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), U("插件选择"));
    auto* tabs = Find<QTabWidget>(dialog, "pluginTabWidget");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), U("基本插件"));
    EXPECT_FALSE(Find<QWidget>(dialog, "defaultPluginsRadioButton")->isVisible());
    // The tree size and the four column widths are fixed pixel values.
    EXPECT_EQ(List().size(), QSize(493, 236));
    ASSERT_EQ(List().columnCount(), 4);
    const char* headers[] = {"插件名称", "插件大小", "文件夹", "插件描述"};
    const int widths[] = {170, 80, 100, 300};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(List().headerItem()->text(column), U(headers[column]));
        EXPECT_EQ(List().columnWidth(column), widths[column]);
    }
    // Four records but three rows, because the folder-only Base record gets none.
    ASSERT_EQ(List().topLevelItemCount(), 3);
    const QTreeWidgetItem* first = List().topLevelItem(0);
    EXPECT_EQ(first->text(0), U("地图插件"));
    EXPECT_EQ(first->text(1), U("120KB"));
    EXPECT_EQ(first->text(2), U("Map"));
    EXPECT_EQ(first->text(3), U("小地图"));
    // The fixed column cuts long descriptions; the tip shows them whole.
    EXPECT_EQ(first->toolTip(3), U("小地图"));
}

struct SelectCase {
    const char* what;
    const char* stored;
    std::vector<bool> shown;
    const char* click;  // nullptr: none
    bool ok;
    test::IniKeys written;
};

TEST_F(PluginSelectTest, LoadsMarksAndSavesThemOnOkOnly) {
    // The Cancel case starts from a file holding every key. Clear all would turn Map and Bags to
    // 0, so reading them back as 1 proves that Cancel wrote nothing.
    const std::string cancelStored = "[UpdatePlug]\nMap=1\nBags=1\nTimer=0\nBase=0\n";
    const SelectCase cases[] = {
        {"no keys: the defaults, written on OK",
         "",
         {true, false, true},
         nullptr,
         true,
         {{"UpdatePlug/Map", "1"}, {"UpdatePlug/Bags", "0"}, {"UpdatePlug/Timer", "1"}}},
        {"stored keys win; the last record's key is left alone",
         "[UpdatePlug]\nMap=0\nBags=1\nBase=0\n",
         {false, true, true},
         nullptr,
         true,
         {{"UpdatePlug/Map", "0"},
          {"UpdatePlug/Bags", "1"},
          {"UpdatePlug/Timer", "1"},
          {"UpdatePlug/Base", "0"}}},
        {"select all",
         "[UpdatePlug]\nBase=0\n",
         {true, false, true},
         "selectAllButton",
         true,
         {{"UpdatePlug/Map", "1"},
          {"UpdatePlug/Bags", "1"},
          {"UpdatePlug/Timer", "1"},
          {"UpdatePlug/Base", "0"}}},
        {"clear all",
         "",
         {true, false, true},
         "clearAllButton",
         true,
         {{"UpdatePlug/Map", "0"}, {"UpdatePlug/Bags", "0"}, {"UpdatePlug/Timer", "0"}}},
        {"clear all then Cancel leaves every key",
         cancelStored.c_str(),
         {true, true, false},
         "clearAllButton",
         false,
         {{"UpdatePlug/Map", "1"},
          {"UpdatePlug/Bags", "1"},
          {"UpdatePlug/Timer", "0"},
          {"UpdatePlug/Base", "0"}}},
    };
    // Each case rewrites GameSet.ini before it opens the dialog, so no case sees keys left by the
    // one before. An empty stored string gives an empty file.
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_program.WriteFile("GameSet.ini", c.stored);
        PluginSelectDialog& dialog = Open();
        EXPECT_EQ(Checks(), c.shown);
        if (c.click) {
            Click(dialog, c.click);
        }
        Click(dialog, c.ok ? "okButton" : "cancelButton");
        EXPECT_EQ(Written(), c.written);
    }
}

// Last is named and so has a row, but it opens unchecked although Last=1 is stored. OK still
// writes Last=1 back, so the last record's key stays apart from its row.
TEST_F(PluginSelectTest, SelectAllNeverTouchesTheLastRecordsRow) {
    // Here the last record is a named one and so has a row.
    std::vector<PluginInfo> catalogue = {{"One", "1KB", "One", "a", 0},
                                         {"Last", "2KB", "Last", "b", 1}};
    m_program.WriteFile("GameSet.ini", "[UpdatePlug]\nLast=1\n");
    PluginSelectDialog& dialog = Open(catalogue);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false}));
    Click(dialog, "selectAllButton");
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false}));
    // Checking row 0 by hand before Clear all shows that Clear all does clear the rows other than
    // the last.
    List().topLevelItem(0)->setCheckState(0, Qt::Checked);
    Click(dialog, "clearAllButton");
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false}));
    Click(dialog, "okButton");
    EXPECT_EQ(Written(), (test::IniKeys{{"UpdatePlug/One", "0"}, {"UpdatePlug/Last", "1"}}));
}

TEST_F(PluginSelectTest, AnEmptyCatalogueShowsNoRowsAndWritesNothing) {
    // With no records there are no rows. Select all and OK still run, and they leave no keys at
    // all.
    PluginSelectDialog& dialog = Open({});
    EXPECT_EQ(List().topLevelItemCount(), 0);
    Click(dialog, "selectAllButton");
    Click(dialog, "okButton");
    EXPECT_TRUE(Written().empty());
}

// Core is folder-only, so it gets no row and writes its stored 0 back. Skins (mark 0) and Chat
// (mark 1) give {false, true}, and checking Skins turns its key to 1. Base had no stored key, so
// none is written for it.
TEST_F(PluginSelectTest, RowsStayPairedWithRecordsWhateverTheOrder) {
    // A folder-only record before named ones: the rows still carry their own
    // record's mark, and the unlisted record keeps its stored choice.
    std::vector<PluginInfo> catalogue = {{"", "", "Core", "", 1},
                                         {"Skins", "1KB", "Skins", "s", 0},
                                         {"Chat", "1KB", "Chat", "c", 1},
                                         {"", "", "Base", "", 1}};
    m_program.WriteFile("GameSet.ini", "[UpdatePlug]\nCore=0\n");
    PluginSelectDialog& dialog = Open(catalogue);
    ASSERT_EQ(List().topLevelItemCount(), 2);
    EXPECT_EQ(List().topLevelItem(0)->text(0), U("Skins"));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
    List().topLevelItem(0)->setCheckState(0, Qt::Checked);
    Click(dialog, "okButton");
    EXPECT_EQ(Written(),
              (test::IniKeys{
                  {"UpdatePlug/Core", "0"}, {"UpdatePlug/Skins", "1"}, {"UpdatePlug/Chat", "1"}}));
}

}  // namespace
}  // namespace kaldra::gui
