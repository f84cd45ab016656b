/*
 * Checks how URLInfo.ini from the server becomes RemoteSettings. ReadRemoteSettings fills one slot
 * per key of remote::kKeys, and FillNumberPattern puts the partner number from PartnerSet.ini into
 * the first %d of most values. Afterwards URLInfo.ini is deleted while PartnerSet.ini stays.
 */
#include "config/RemoteSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

TEST(RemoteSettings, NumberPatternFillsOnlyTheFirstIntegerPlaceholder) {
    // Only a bare %d is replaced. %% keeps the character after it, a width as in %5d is left
    // alone, and other conversions such as %s or %n are copied as text. Tracing %%%d: the %% pair
    // is kept, and the next %d becomes 7.
    const struct {
        const char* pattern;
        const char* want;
    } cases[] = {
        {"http://h/list%d.dat", "http://h/list7.dat"},
        {"no placeholder", "no placeholder"},
        {"a%db%d", "a7b%d"},
        {"%s%n%d", "%s%n7"},
        {"%s only", "%s only"},
        {"%%d", "%%d"},
        {"%%%d", "%%7"},
        {"%5d", "%5d"},
        {"100%", "100%"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FillNumberPattern(c.pattern, 7), c.want);
    }
}

TEST(RemoteSettings, KeyTableHoldsEveryKeyOnce) {
    // A map filled from the key names must also end with 27 entries, which shows no name repeats.
    EXPECT_EQ(std::size(remote::kKeys), 27u);
    RemoteSettings settings;
    for (const auto& key : remote::kKeys) {
        settings.slots[std::string(key.name)] = "x";
    }
    EXPECT_EQ(settings.slots.size(), 27u);
    EXPECT_EQ(remote::kKeys[0].name, "DOWNLOAD_TEXT");
    EXPECT_EQ(remote::kKeys[26].name, "URL_USER_REGISTER");
}

struct ReadCase {
    const char* name;
    std::optional<std::string> partnerSet;  // whole PartnerSet.ini, nullopt: no file
    std::string key;
    std::string value;
    std::string want;
    std::string wantVersion9;  // only checked for VERSION_URL
};

TEST(RemoteSettings, ReadFillsPartnerKeysAndCutsLongValues) {
    // 600 characters exceed the 511 a value keeps. In the formatted case the 5 digits of 12345
    // plus 506 letters also make 511, so the cut is applied after substitution.
    const std::string longText(600, 'a');
    const ReadCase cases[] = {
        {"partner 7", "[PartnerSet]\r\nPartners=7\r\n", "HELP_URL", "http://h/help%d.htm",
         "http://h/help7.htm", ""},
        {"no partner file", std::nullopt, "HELP_URL", "http://h/help%d.htm", "http://h/help0.htm",
         ""},
        {"no partner key", "[PartnerSet]\r\nOther=3\r\n", "FORUM_URL", "f%d", "f0", ""},
        {"version url, partner 7", "[PartnerSet]\r\nPartners=7\r\n", "VERSION_URL",
         "http://v/list%d.dat", "http://v/list7.dat", "http://v/list9.dat"},
        {"version url, partner 9", "[PartnerSet]\r\nPartners=9\r\n", "VERSION_URL",
         "http://v/list%d.dat", "http://v/list9.dat", "http://v/list9.dat"},
        {"as-read key keeps its placeholder", "[PartnerSet]\r\nPartners=7\r\n", "HOME_URL",
         "http://h/%d", "http://h/%d", ""},
        {"600 characters", std::nullopt, "HOME_URL", longText, longText.substr(0, 511), ""},
        {"600 characters formatted", "[PartnerSet]\r\nPartners=12345\r\n", "AD_WEB",
         "%d" + longText, "12345" + longText.substr(0, 506), ""},
        {"format sequences from the server stay text", "[PartnerSet]\r\nPartners=7\r\n",
         "INFORMATION_URL", "http://h/%s%n%x/%d", "http://h/%s%n%x/7", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.partnerSet) {
            dir.WriteFile("PartnerSet.ini", *c.partnerSet);
        }
        // PLUGINFO_URL is written in every case to show that the key under test leaves other keys
        // to be read normally.
        dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n" + c.key + "=" + c.value +
                                         "\r\nPLUGINFO_URL=http://p/plugInfo.txt\r\n");
        RemoteSettings settings;
        ReadRemoteSettings(dir.Path(), settings);
        EXPECT_EQ(settings.Get(c.key), c.want);
        // versionUrl9 is VERSION_URL filled with 9 whatever the partner number is.
        if (c.key == "VERSION_URL") {
            EXPECT_EQ(settings.versionUrl9, c.wantVersion9);
        }
        EXPECT_EQ(settings.Get("PLUGINFO_URL"), "http://p/plugInfo.txt");
        // Keys the file lacks are empty slots.
        EXPECT_EQ(settings.Get("URL_USER_REGISTER"), "");
        EXPECT_EQ(settings.slots.size(), 27u);
        // ReadRemoteSettings removes URLInfo.ini after reading, while PartnerSet.ini is only read.
        EXPECT_FALSE(platform::PathExists(dir / "URLInfo.ini"));
        EXPECT_TRUE(c.partnerSet ? platform::FileExists(dir / "PartnerSet.ini") : true);
    }
}

TEST(RemoteSettings, MissingFileGivesEmptySlots) {
    test::TempDir dir;
    RemoteSettings settings;
    ReadRemoteSettings(dir.Path(), settings);
    // Even with no file, every one of the 27 keys has a slot, and all of them are empty.
    EXPECT_EQ(settings.slots.size(), 27u);
    for (const auto& [key, value] : settings.slots) {
        EXPECT_EQ(value, "") << key;
    }
}

}  // namespace
}  // namespace kaldra
