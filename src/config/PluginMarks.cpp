/*
 * Loads and saves the plugin selection marks kept under [UpdatePlug] in GameSet.ini, one key per
 * catalogue folder, indexed like the catalogue so each mark pairs with its record.
 */
#include "config/PluginMarks.h"

#include "config/LocalSettings.h"

namespace kaldra {

bool IsListedPlugin(const PluginInfo& record) {
    return !record.name.empty() || !record.description.empty();
}

std::vector<bool> LoadPluginMarks(const std::string& programFolder,
                                  const std::vector<PluginInfo>& catalogue) {
    std::vector<bool> marks(catalogue.size(), false);
    if (catalogue.empty()) {
        return marks;
    }
    const std::string gameSet = settings::GameSetPath(programFolder);
    // The test i + 1 < size skips the last record and cannot underflow the way size - 1 could;
    // with three records, only indices 0 and 1 are read.
    for (std::size_t i = 0; i + 1 < catalogue.size(); ++i) {
        const settings::IntRead read{{settings::kUpdatePlugSection, catalogue[i].folder},
                                     settings::kUpdatePlugDefault};
        const int stored = settings::ReadInt(gameSet, read);
        // Only -1, the default, means no stored choice: a missing key follows defaultSelected,
        // while a stored 5 counts as checked and 0 as unchecked.
        marks[i] = stored == settings::kUpdatePlugDefault ? catalogue[i].defaultSelected != 0
                                                          : stored != 0;
    }
    return marks;
}

void SavePluginMarks(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                     const std::vector<bool>& marks) {
    if (catalogue.empty()) {
        return;
    }
    const std::string gameSet = settings::GameSetPath(programFolder);
    for (std::size_t i = 0; i + 1 < catalogue.size(); ++i) {
        // A marks vector shorter than the catalogue is not overrun: a record without a mark is
        // written as 0.
        const bool checked = i < marks.size() && marks[i];
        settings::WriteInt(gameSet, {settings::kUpdatePlugSection, catalogue[i].folder},
                           checked ? 1 : 0);
    }
}

}  // namespace kaldra
