/*
 * Windows side of DynamicLibrary: LoadLibraryExW with an absolute wide path, GetProcAddress for
 * exports, and FreeLibrary when the owning object is destroyed or replaced by a move. The handle
 * is stored as void* and cast back to HMODULE at each call.
 */
#include "platform/DynamicLibrary.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/Win32Text.h"

namespace kaldra::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& fullPath) {
    if (!win32::IsAbsoluteWindowsPath(fullPath)) {
        return std::nullopt;
    }
    // The module's own folder first for what it loads in turn, never the
    // current folder; no error box for a broken file.
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        ::LoadLibraryExW(win32::WidePath(fullPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetErrorMode(oldMode);
    if (module == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(module);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Self-assignment is skipped; otherwise the module would be freed and its handle kept.
    if (this != &other) {
        if (m_handle != nullptr) {
            ::FreeLibrary(static_cast<HMODULE>(m_handle));
        }
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (m_handle != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(m_handle));
    }
}

DynamicLibrary::Export DynamicLibrary::Find(const char* name) const {
    if (m_handle == nullptr) {
        return nullptr;
    }
    const FARPROC symbol = ::GetProcAddress(static_cast<HMODULE>(m_handle), name);
    Export result = nullptr;
    // FARPROC and Export are function pointers of different signatures. memcpy copies the address
    // without a cast between them, and the static_assert stops the build on a platform where their
    // sizes differ.
    static_assert(sizeof result == sizeof symbol);
    std::memcpy(&result, &symbol, sizeof result);
    return result;
}

}  // namespace kaldra::platform
