#pragma once
// The signed manifest: every file the client fetches with its size and
// SHA-256, every archive's unpacked files, the plugins it describes, a serial
// that grows from one publish to the next and an expiry time. Plain text, one
// record a line, checked strictly: a manifest is read only after its
// signature verified, but its parser must still hold against any bytes.
//
//     kaldra-manifest 1
//     serial 17
//     expires 2026-12-20T15:00:00Z
//     plugin 12 3 PlugA
//     line 345 <sha256> 12/PlugA/a.lua.zip
//     unpacked 120 <sha256> PlugA/a.lua
//     site 99 <sha256> ver/verlist9.dat
//     end

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Result.h"

namespace kaldra {

inline constexpr std::string_view kManifestFileName = "manifest.dat";
inline constexpr std::string_view kManifestSignatureName = "manifest.sig";
// No manifest is larger; a longer answer is refused unread.
inline constexpr std::uint64_t kMaxManifestBytes = 32ULL << 20;

struct ManifestFile {
    // line: relative to a download line's base (its pattern cut at the
    // number), "/" between parts; the publisher keeps a "..\" line's
    // backslashes. site: relative to the folder above the manifest's.
    // unpacked: relative to the interface folder, "/" between parts. GBK.
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    // An archive's files, as it unpacks them.
    std::vector<ManifestFile> unpacked;
};

struct ManifestPlugin {
    std::int32_t id = 0;
    std::int32_t version = 0;
    std::string folder;  // GBK
};

struct SignedManifest {
    std::uint64_t serial = 0;
    std::int64_t expires = 0;  // seconds since 1970 UTC
    std::vector<ManifestPlugin> plugins;
    std::map<std::string, ManifestFile> lineFiles;
    std::map<std::string, ManifestFile> siteFiles;
};

// The manifest's text; parses back to the same manifest.
std::string FormatManifest(const SignedManifest& manifest);

// Every fault names its line.
Result<SignedManifest> ParseManifest(std::string_view text);

// "2026-12-20T15:00:00Z" for a Unix time, and back (nullopt for anything
// else than that exact form of a real date).
std::string FormatUtcTime(std::int64_t unixTime);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

}  // namespace kaldra
