#pragma once
// Loading an outside library and looking up its exports (LoadLibrary /
// GetProcAddress). Only full paths are loaded: a bare name would let the
// loader's search order pick another library. The file keeps whatever name
// it has ("bkgameembed.dll" is a shared object here).

#include <optional>
#include <string>

namespace kaldra::platform {

class DynamicLibrary {
public:
    // An export as an untyped function; the caller casts it to its type.
    using Export = void (*)();

    // nullopt when the path is not absolute or the file cannot be loaded.
    static std::optional<DynamicLibrary> Load(const std::string& fullPath);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Unloads.
    ~DynamicLibrary();

    // nullptr when the library has no such export.
    Export Find(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

}  // namespace kaldra::platform
