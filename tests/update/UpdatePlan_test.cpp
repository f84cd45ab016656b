// Selection and plan over lists given in memory; the settings files are real
// files in a temp folder.
#include <gtest/gtest.h>

#include <optional>

#include "support/TempDir.h"
#include "update/ListFormats.h"
#include "update/MainFormLists.h"
#include "update/VersionLists.h"

namespace kaldra {
namespace {

// Renders a version list as space-separated "folder:version" pairs in list order, keeping
// duplicates, so entries A/5 then B/6 give "A:5 B:6" and an empty list gives "".
std::string Describe(const VersionList& list) {
    std::string out;
    for (const auto& e : list) {
        // The separator is added only once out already holds text, so the result never starts with
        // a space.
        out += (out.empty() ? "" : " ") + e.folder + ":" + std::to_string(e.version);
    }
    return out;
}

// One selection case: the three input texts and the expected Describe() output of the selected
// entries.
struct SelectCase {
    const char* name;
    std::string gameSet;    // GameSet.ini text
    std::string catalogue;  // plugInfo.txt text
    std::string server;     // plain version list
    std::string want;       // selected entries
};

// By the case names, a 0 or 1 under [UpdatePlug] in GameSet.ini decides; without one, the last
// field of the folder's first catalogue record is the default, and any other value skips the
// entry.
TEST(UpdatePlan, SelectionFollowsUpdatePlugThenCatalogueDefault) {
    // Example, "chosen 1 beats a default of 0": GameSet.ini sets A=1 and the catalogue default for
    // A is 0, so the server entry 1=A=5 is selected and Describe gives "A:5".
    const SelectCase cases[] = {
        {"chosen 1 beats a default of 0", "[UpdatePlug]\r\nA=1\r\n", "A=a=1k=x=0\n", "1=A=5\n",
         "A:5"},
        {"chosen 0 beats a default of 1", "[UpdatePlug]\r\nA=0\r\n", "A=a=1k=x=1\n", "1=A=5\n", ""},
        {"missing key takes the default 1", "", "A=a=1k=x=1\n", "1=A=5\n", "A:5"},
        {"missing key takes the default 0", "", "A=a=1k=x=0\n", "1=A=5\n", ""},
        {"missing key and not in the catalogue", "", "B=b=1k=x=1\n", "1=A=5\n", ""},
        {"any other value skips", "[UpdatePlug]\r\nA=2\r\n", "A=a=1k=x=1\n", "1=A=5\n", ""},
        {"catalogue match is case-sensitive", "", "a=a=1k=x=1\n", "1=A=5\n", ""},
        {"first catalogue record decides", "", "A=a=1k=x=0\nA=a=1k=x=1\n", "1=A=5\n", ""},
        {"folder-only catalogue line is selected", "", "Base\n", "1=Base=5\n", "Base:5"},
        {"no catalogue: only explicit choices", "[UpdatePlug]\r\nB=1\r\n", "", "1=A=5\n2=B=6\n",
         "B:6"},
        {"order and duplicates kept", "", "A=a=1k=x=1\nB=b=1k=x=1\n", "2=B=6\n1=A=5\n2=B=7\n",
         "B:6 A:5 B:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so one case's GameSet.ini never reaches the next.
        test::TempDir dir;
        dir.WriteFile("GameSet.ini", c.gameSet);
        MainFormLists lists;
        // Only the parsed entries are stored; forced entries stay empty here, so these cases check
        // selection alone.
        lists.serverVersions = ParseVersionList(c.server).entries;
        // SelectEntries reads GameSet.ini from the folder it is given and fills
        // lists.selectedEntries from the server versions and the catalogue.
        SelectEntries(dir.Path(), ParseCatalogue(c.catalogue), lists);
        EXPECT_EQ(Describe(lists.selectedEntries), c.want);
    }
}

// A plan case adds the local verlist.ini text and the expected BuildUpdatePlan result, compared as
// an int: 1 where the cases expect a plan, 0 where they expect none.
struct PlanCase {
    const char* name;
    std::string gameSet;
    std::string catalogue;
    std::string server;
    std::optional<std::string> verList;  // nullopt: first installation
    int wantResult;
    std::string wantPlan;
};

TEST(UpdatePlan, PlanComparesWithLocalVersionList) {
    // Every catalogue record defaults to 1, so differences between cases come from GameSet.ini and
    // the two version lists; F is missing, so its selection depends on GameSet.ini.
    const std::string all = "A=a=1k=x=1\nB=b=1k=x=1\nC=c=1k=x=1\n";
    // Example, "first installation: selected plus forced not yet planned": with no verlist.ini,
    // the selected A:5 and A:6 are planned, then the forced F:3 is added although GameSet.ini sets
    // F=0, giving result 1 and "A:5 A:6 F:3".
    const PlanCase cases[] = {
        {"first installation: selected plus forced not yet planned", "[UpdatePlug]\r\nF=0\r\n", all,
         "1=A=5\n2=F=3+\n3=A=6+\n", std::nullopt, 1, "A:5 A:6 F:3"},
        {"first installation, nothing selected: the forced entries", "[UpdatePlug]\r\nA=0\r\n", all,
         "1=A=5+\n2=Z=1+\n", std::nullopt, 1, "A:5 Z:1"},
        {"first installation, nothing at all", "", all, "", std::nullopt, 1, ""},
        {"equal version is current", "", all, "1=A=103\n", "[PlugVersionInfo]\r\nA=103\r\n", 0, ""},
        {"newer version is planned", "", all, "1=A=104\n", "[PlugVersionInfo]\r\nA=103\r\n", 1,
         "A:104"},
        {"older server version is not", "", all, "1=A=102\n", "[PlugVersionInfo]\r\nA=103\r\n", 0,
         ""},
        {"not installed is planned", "", all, "1=A=103\n2=B=1\n", "[PlugVersionInfo]\r\nA=103\r\n",
         1, "B:1"},
        {"forced but deselected is never planned", "[UpdatePlug]\r\nF=0\r\n", all,
         "1=A=103\n2=F=9+\n", "[PlugVersionInfo]\r\nA=103\r\n", 0, ""},
        {"forced and selected only when newer", "", all + "F=f=1k=x=1\n", "1=A=103\n2=F=9+\n",
         "[PlugVersionInfo]\r\nA=103\r\nF=9\r\n", 0, ""},
        {"empty local list still counts as installed", "", all, "1=A=1\n", "", 1, "A:1"},
        {"first pair decides for duplicates", "", all, "1=A=5\n1=A=6\n",
         "[PlugVersionInfo]\r\nA=5\r\n", 1, "A:6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.WriteFile("GameSet.ini", c.gameSet);
        // The interface folder is made through keep.txt, so it exists even in the cases that write
        // no verlist.ini.
        const std::string game = dir / "game";
        dir.WriteFile("game/interface/keep.txt", "");
        // nullopt leaves verlist.ini absent, which these cases treat as a first installation; an
        // empty string still writes the file, and the plan then counts it as installed.
        if (c.verList) {
            dir.WriteFile("game/interface/verlist.ini", *c.verList);
        }
        MainFormLists lists;
        const ParsedVersionList parsed = ParseVersionList(c.server);
        lists.serverVersions = parsed.entries;
        lists.forcedEntries = parsed.forced;
        // The plan is filled in advance, so a BuildUpdatePlan that appended instead of replacing
        // would show the server entries twice in wantPlan.
        lists.updatePlan = parsed.entries;  // must be replaced, not appended to
        SelectEntries(dir.Path(), ParseCatalogue(c.catalogue), lists);
        EXPECT_EQ(static_cast<int>(BuildUpdatePlan(lists, game)), c.wantResult);
        EXPECT_EQ(Describe(lists.updatePlan), c.wantPlan);
    }
}

}  // namespace
}  // namespace kaldra
