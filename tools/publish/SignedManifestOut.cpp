/*
 * Builds the signed manifest from the finished tree and reads back the serial of an earlier one.
 * BuildSignedManifest takes each tree file under the client root and hashes it. Files below a
 * download-line folder go into one shared per-name table, and every other file becomes a site
 * file. It then sets serial and expiry, formats the text, checks it with the client's parser and
 * signs it detached. ParseLifetime turns texts like "7d" into seconds for the lifetime.
 */
#include "publish/SignedManifestOut.h"

#include <algorithm>
#include <charconv>

#include "platform/FileSystem.h"
#include "support/Sha256.h"

namespace kaldra::publish {
namespace {

// Hashes the file at path and files it under name, with the unpacked details left empty; an
// unreadable file sets error.
std::optional<ManifestFile> Describe(const std::string& path, const std::string& name,
                                     std::string& error) {
    const auto digest = Sha256File(path);
    if (!digest) {
        error = "cannot read " + path + " for the manifest";
        return std::nullopt;
    }
    return ManifestFile{name, digest->size, digest->sha256, {}};
}

}  // namespace

std::optional<ManifestOut> BuildSignedManifest(const ManifestInput& input, const SigningKey& key,
                                               std::string& error) {
    SignedManifest manifest;
    manifest.plugins = input.plugins;
    const std::string rootPrefix = input.clientRoot + "/";
    for (const std::string& rel : input.treeFiles) {
        // Skips left-out files and anything not under the client root; rfind at position 0 is a
        // prefix test.
        if (input.leftOut.count(rel) || rel.rfind(rootPrefix, 0) != 0) {
            continue;
        }
        const std::string below = rel.substr(rootPrefix.size());
        const std::string path = platform::JoinPath(input.treeRoot, rel);
        std::optional<std::string> lineName;
        // No break: if several line folders match, the last one in lineFolders sets the name, e.g.
        // "a/x.zip" under line "a" gives "x.zip".
        for (const std::string& line : input.lineFolders) {
            if (below.rfind(line + "/", 0) == 0) {
                lineName = below.substr(line.size() + 1);
            }
        }
        if (!lineName) {
            auto file = Describe(path, below, error);
            if (!file) {
                return std::nullopt;
            }
            manifest.siteFiles.emplace(below, std::move(*file));
            continue;
        }
        auto file = Describe(path, *lineName, error);
        if (!file) {
            return std::nullopt;
        }
        if (const auto it = input.unpacked.find(*lineName); it != input.unpacked.end()) {
            file->unpacked = it->second;
        }
        // A name found in both lines keeps its first entry, and is accepted only when size and
        // digest agree.
        const auto [at, added] = manifest.lineFiles.emplace(*lineName, *file);
        if (!added && (at->second.size != file->size || at->second.sha256 != file->sha256)) {
            error = "the download lines hold different bytes under " + *lineName;
            return std::nullopt;
        }
    }
    ManifestOut out;
    // A lost state folder must not send the serial back: the clock is a
    // floor.
    out.serial = std::max<std::uint64_t>(
        input.previousSerial + 1, static_cast<std::uint64_t>(std::max<std::int64_t>(input.now, 0)));
    out.expires = input.now + input.lifetimeSeconds;
    manifest.serial = out.serial;
    manifest.expires = out.expires;
    out.text = FormatManifest(manifest);
    // The parser is the client's: what it refuses is never published.
    if (const auto back = ParseManifest(out.text); !back) {
        error = "the manifest would not read back: " + back.error();
        return std::nullopt;
    }
    out.signature = SignDetached(key, out.text);
    return out;
}

// Gives 0 for a missing or unreadable manifest, so the next serial falls back to the clock.
std::uint64_t SerialOfManifestFile(const std::string& path) {
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        return 0;
    }
    const auto parsed = ParseManifest(*text);
    return parsed ? parsed->serial : 0;
}

std::optional<std::int64_t> ParseLifetime(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // No suffix means days: "30" gives 2592000 seconds, "12h" gives 43200. "7x" fails at the end
    // check, and "d" alone leaves no digits.
    std::int64_t unit = 86400;
    std::string digits = text;
    switch (text.back()) {
        case 'd':
            digits.pop_back();
            break;
        case 'h':
            unit = 3600;
            digits.pop_back();
            break;
        case 'm':
            unit = 60;
            digits.pop_back();
            break;
        default:
            break;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Ten years at most: a manifest that never expires stops no freeze.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value <= 0 ||
        value > 3650LL * 86400 / unit) {
        return std::nullopt;
    }
    return value * unit;
}

}  // namespace kaldra::publish
