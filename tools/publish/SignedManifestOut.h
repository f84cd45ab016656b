#pragma once
// The publisher's signed manifest: every file of the tree the client fetches
// with its size and SHA-256 (files of the download lines once, by their name
// below a line's base; the others by their name below the client root), each
// archive's unpacked files, the plugins, a serial and an expiry; signed with
// the manifest key.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish/Signing.h"
#include "update/ManifestFormat.h"

namespace kaldra::publish {

inline constexpr std::int64_t kDefaultManifestLifetimeSeconds = 7 * 24 * 3600;

struct ManifestInput {
    std::string treeRoot;                  // the served folder
    std::string clientRoot;                // below it: the client's folder ("kaldra-morvikcj")
    std::vector<std::string> lineFolders;  // below the client root: "down/dx", ...
    // Tree-relative names of every file this publish put into the tree.
    std::set<std::string> treeFiles;
    // Tree-relative names never listed (the manifest itself).
    std::set<std::string> leftOut;
    // Line-relative archive name -> the files it unpacks to.
    std::map<std::string, std::vector<ManifestFile>> unpacked;
    std::vector<ManifestPlugin> plugins;
    std::int64_t now = 0;
    std::int64_t lifetimeSeconds = kDefaultManifestLifetimeSeconds;
    // The serial of the last publish (state file or the tree's manifest).
    std::uint64_t previousSerial = 0;
};

struct ManifestOut {
    std::string text;
    std::string signature;  // 64 bytes
    std::uint64_t serial = 0;
    std::int64_t expires = 0;
};

// nullopt with a reason when a file cannot be read or the two download
// lines hold different bytes under one name.
std::optional<ManifestOut> BuildSignedManifest(const ManifestInput& input, const SigningKey& key,
                                               std::string& error);

// The serial of a manifest file, 0 when there is none or it does not parse.
std::uint64_t SerialOfManifestFile(const std::string& path);

// "7d", "36h", "90m" or plain days: seconds; nullopt for anything else or
// not above zero.
std::optional<std::int64_t> ParseLifetime(const std::string& text);

}  // namespace kaldra::publish
