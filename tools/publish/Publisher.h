#pragma once
// Turns a folder of plugins and a manifest into the complete server tree the
// client reads: remote settings, catalogue, enciphered version lists, file
// lists and zipped files under both download lines, map checksums, update
// notes, the client version file and the signed programs.
//
// A second run over the same tree rewrites only files whose bytes change, and
// removes what is no longer published, so publishing a new version of one
// plugin touches only that plugin, the version lists and what lists it.

#include <cstdint>
#include <string>
#include <vector>

namespace kaldra::publish {

struct PublishOptions {
    std::string manifestPath;
    std::string sourceFolder;    // the plugins; default: "plugins" beside the manifest
    std::string outFolder;       // the tree root the server serves
    std::string keyFile;         // Ed25519 secret key; created when missing
    std::string baseUrl;         // overrides the manifest's BaseUrl
    std::string mirrorBaseUrl;   // overrides the manifest's MirrorBaseUrl
    std::string installSetPath;  // where to write the client's InstallSet.ini; empty: none
    // The manifest's Ed25519 key, created when missing; empty: no signed
    // manifest is written.
    std::string manifestKeyFile;
    std::int64_t manifestLifetimeSeconds = 7 * 24 * 3600;
    // The time the manifest is made at (seconds since 1970 UTC); 0: now.
    std::int64_t now = 0;
};

struct PublishReport {
    std::vector<std::string> written;  // tree-relative names
    std::vector<std::string> removed;
    int unchanged = 0;
    std::vector<std::string> warnings;
    std::string publicKeyHex;
    bool keyCreated = false;
    // Set when a signed manifest was written.
    std::string manifestPublicKeyHex;
    bool manifestKeyCreated = false;
    std::uint64_t manifestSerial = 0;
    std::int64_t manifestExpires = 0;
};

// Everything is checked before the tree is touched: bad input leaves the old
// tree as it was. False with a reason otherwise.
bool Publish(const PublishOptions& options, PublishReport& report, std::string& error);

}  // namespace kaldra::publish
