#pragma once
// Installed plugins held against the accepted manifest: for every plugin
// verlist.ini records, the files its archives unpack to (modified when their
// bytes differ, missing when gone) and the files in its folder that no
// installed plugin puts there (extra). Reads only; the repair is an update of
// the plugins that differ.

#include <string>
#include <vector>

#include "support/Result.h"
#include "update/Fetcher.h"
#include "update/ManifestCheck.h"

namespace kaldra {

struct PluginDifferences {
    std::string folder;  // GBK, as verlist.ini and the manifest name it
    // Paths below interface, UTF-8, "/" between parts, in name order.
    std::vector<std::string> modified;
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    bool Intact() const { return modified.empty() && missing.empty() && extra.empty(); }
    // Files the maker published that are not as published.
    bool NeedsFetch() const { return !modified.empty() || !missing.empty(); }
};

struct VerifyReport {
    // One per installed plugin the manifest knows, in the manifest's order;
    // a folder the server does not publish is the unknown-plugin check's.
    std::vector<PluginDifferences> plugins;
    bool AllIntact() const;
};

VerifyReport VerifyInstalledPlugins(const std::string& gameFolder, const SignedManifest& manifest);

// The whole check as a front end asks for it: the installation's manifest
// key, the manifest fetched and accepted without raising the kept serial,
// then the comparison. The refusal (a sentence in Chinese) otherwise. Blocks:
// never on a GUI thread.
Result<VerifyReport> VerifyAgainstServer(const std::string& programFolder,
                                         const std::string& gameFolder,
                                         const RemoteSettings& remote, Fetcher& fetcher);

// The repair's first step: the plugins that need files again lose their
// version record, so the next update plans them. False when verlist.ini
// cannot be written.
bool ForgetPluginVersions(const std::string& gameFolder, const VerifyReport& report);

}  // namespace kaldra
