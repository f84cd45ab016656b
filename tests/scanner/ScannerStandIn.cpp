// A stand-in for the outside scanner library: every export appends one line
// to "calls.log" beside the library file, so a test sees which exports were
// called, in which order and with which arguments. Built in variants without
// some exports (see tests/CMakeLists.txt).

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

// Plain C formatting only: a template's static data would be a unique
// symbol, and a library holding one is never unloaded, which the tests check.
namespace {

void LogPath(char* path, std::size_t size) {
    const char* self = nullptr;
#if defined(_WIN32)
    char name[MAX_PATH] = {};
    HMODULE module = nullptr;
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&LogPath), &module) != 0 &&
        GetModuleFileNameA(module, name, MAX_PATH) != 0) {
        self = name;
    }
    const char* slash = self != nullptr ? std::strrchr(self, '\\') : nullptr;
    if (const char* forward = self != nullptr ? std::strrchr(self, '/') : nullptr;
        forward != nullptr && (slash == nullptr || forward > slash)) {
        slash = forward;
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LogPath), &info) != 0) {
        self = info.dli_fname;
    }
    const char* slash = self != nullptr ? std::strrchr(self, '/') : nullptr;
#endif
    const int folder = slash != nullptr ? static_cast<int>(slash - self + 1) : 0;
    std::snprintf(path, size, "%.*scalls.log", folder, self != nullptr ? self : "");
}

void Log(const char* line) {
    char path[4096];
    LogPath(path, sizeof path);
    if (FILE* f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

void LogValue(const char* name, std::int32_t value) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %d", name, static_cast<int>(value));
    Log(line);
}

[[maybe_unused]] void LogBlock(const char* name, const void* block) {
    std::uint32_t words[4];
    std::memcpy(words, block, sizeof words);
    char line[128];
    std::snprintf(line, sizeof line, "%s %u %u %u %u", name, words[0], words[1], words[2],
                  words[3]);
    Log(line);
}

[[gnu::constructor]] void OnLoad() {
    Log("load");
}
[[gnu::destructor]] void OnUnload() {
    Log("unload");
}

}  // namespace

extern "C" {

[[gnu::visibility("default")]] int BackgroundUpdate(std::int32_t value) {
    LogValue("BackgroundUpdate", value);
    return 1;
}

[[gnu::visibility("default")]] int MiniScan(std::int32_t value) {
    LogValue("MiniScan", value);
    return 1;
}

[[gnu::visibility("default")]] int FullScan(std::int32_t value) {
    LogValue("FullScan", value);
    return 1;
}

#ifndef STANDIN_WITHOUT_GET_SETTINGS
// Fills in its own two words and reports the switch as off.
[[gnu::visibility("default")]] int GetSettings(void* block) {
    LogBlock("GetSettings", block);
    const std::uint32_t own[3] = {7, 9, 0};
    std::memcpy(static_cast<unsigned char*>(block) + 4, own, sizeof own);
    return 1;
}
#endif

#ifndef STANDIN_WITHOUT_SET_SETTINGS
[[gnu::visibility("default")]] int SetSettings(void* block) {
    LogBlock("SetSettings", block);
    return 1;
}
#endif
}
