#pragma once
// The user's choice of plugins to update: one mark per catalogue record,
// stored under the record's folder name in section UpdatePlug of GameSet.ini.

#include <string>
#include <vector>

#include "config/PluginTypes.h"

namespace kaldra {

// Records with neither name nor description stand for a folder only (the
// main interface plugin); the plugin list does not show them.
bool IsListedPlugin(const PluginInfo& record);

// One mark per record, by catalogue index. A stored value other than -1 wins
// (non-zero: checked); a missing key follows the record's default flag. The
// last record is neither loaded nor saved by the list: its mark starts
// unchecked.
std::vector<bool> LoadPluginMarks(const std::string& programFolder,
                                  const std::vector<PluginInfo>& catalogue);

// The selection dialog's save: every record but the last, "1" or "0". An
// empty catalogue writes nothing. Marks missing from the vector count as
// unchecked.
void SavePluginMarks(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                     const std::vector<bool>& marks);

}  // namespace kaldra
