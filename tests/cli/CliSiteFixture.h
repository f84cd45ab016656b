#pragma once
// The built morvikcj against a site served by real nginx: a program folder
// pointing at the site and an empty game folder, as a player has them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "update/InstalledFiles.h"
#include "update/PluginSiteKit.h"

namespace kaldra::test {

inline const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";

class CliSiteTest : public ::testing::Test {
protected:
    // Publishes the plugins (notes "说明") and makes the game folder.
    void Serve(const std::vector<SitePlugin>& plugins) {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_site.Publish(plugins, "说明");
        m_game = m_gameDir / "game";
        ASSERT_TRUE(platform::CreateFolders(m_game));
    }

    // morvikcj update on this program and game folder, then extra.
    std::vector<std::string> UpdateArgv(const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = {kMorvikcj, "--program-folder", m_program.Path(),
                                         "update",  "--game-folder",    m_game};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    std::map<std::string, std::string> Installed() const { return InstalledFiles(m_game); }

    PluginSite m_site;
    TempDir m_program;
    TempDir m_gameDir;
    std::string m_game;
};

}  // namespace kaldra::test
