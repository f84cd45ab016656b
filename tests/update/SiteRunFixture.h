#pragma once
// A published site on real nginx, a program folder pointing at it and an
// empty game folder: the ground of the tests that run whole updates.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "update/InstalledFiles.h"
#include "update/PluginSiteKit.h"
#include "update/UpdateRun.h"

namespace kaldra::test {

inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return out;
}

// The status line of a run that updated count files.
inline std::string Updated(int count) {
    return std::string(kStatusUpdatedBefore) + std::to_string(count) + kStatusUpdatedAfter;
}

class SiteRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        // One lane unless a case says otherwise: the cases read the order.
        SetParallel(1);
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
    }

    void SetParallel(int lanes) const {
        settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kParallelDownloads,
                           lanes);
    }
    void ClearGame() {
        std::filesystem::remove_all(m_game);
        platform::CreateFolders(m_game);
    }
    std::string Interface() const { return m_game + "/interface"; }
    std::string VerList() const {
        return platform::ReadWholeFile(Interface() + "/verlist.ini").value_or("");
    }
    // verlist.ini as records: a parallel run writes them in the order its
    // items end.
    std::map<std::string, int> Records() const {
        std::map<std::string, int> out;
        std::istringstream in(VerList());
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) {
                out[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
            }
        }
        return out;
    }
    std::map<std::string, std::string> Installed() const { return InstalledFiles(m_game); }

    PluginSite m_site;
    TempDir m_program;
    TempDir m_gameDir;
    std::string m_game;
};

}  // namespace kaldra::test
