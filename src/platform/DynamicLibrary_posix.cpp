/*
 * Loads a shared object with dlopen and looks up its exports with dlsym. Each DynamicLibrary owns
 * its handle and closes it on destruction. A move hands the handle over and leaves the source
 * null, and Find on a null handle returns nullptr.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace kaldra::platform {

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& fullPath) {
    if (fullPath.empty() || fullPath.front() != '/') {
        return std::nullopt;
    }
    // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails here
    // and not at a later call. RTLD_LOCAL keeps its symbols from resolving references in libraries
    // loaded afterwards.
    void* handle = ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Self-assignment is skipped; otherwise the handle would be closed and then kept.
    if (this != &other) {
        if (m_handle != nullptr) {
            ::dlclose(m_handle);
        }
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

DynamicLibrary::Export DynamicLibrary::Find(const char* name) const {
    if (m_handle == nullptr) {
        return nullptr;
    }
    void* symbol = ::dlsym(m_handle, name);
    // dlsym hands back an object pointer; copying its bits is the portable
    // way to a function pointer.
    Export result = nullptr;
    static_assert(sizeof result == sizeof symbol);
    std::memcpy(&result, &symbol, sizeof result);
    return result;
}

}  // namespace kaldra::platform
