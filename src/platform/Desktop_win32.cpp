#include "platform/Desktop.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/FileNaming.h"
#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {

std::string UserDesktopFolder() {
    PWSTR path = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_CREATE, nullptr, &path) != S_OK) {
        ::CoTaskMemFree(path);
        return {};
    }
    std::string folder = win32::Utf8Path(path);
    ::CoTaskMemFree(path);
    return folder;
}

std::string ShortcutFileName(std::string_view title) {
    return std::string(title) + ".lnk";
}

namespace {

// COM for this thread for as long as the object lives; a thread that has it
// already in another mode keeps that (and uses it as it is).
class ComScope {
public:
    ComScope() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result)) {
            ::CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (m_ptr != nullptr) {
            m_ptr->Release();
        }
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return m_ptr; }
    void** Out() { return reinterpret_cast<void**>(&m_ptr); }

private:
    T* m_ptr = nullptr;
};

}  // namespace

// The link is saved under a temporary name beside the file and renamed over
// it, so an existing shortcut is never left half rewritten.
bool WriteShortcutFile(const std::string& file, const std::string& target,
                       std::string_view desktopEntry) {
    (void)desktopEntry;  // a link holds the target itself
    const ComScope com;
    if (!com.Usable()) {
        return false;
    }
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.Out())) ||
        FAILED(link->SetPath(win32::WidePath(target).c_str()))) {
        return false;
    }
    ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, persist.Out()))) {
        return false;
    }
    const std::string temp = TempNameBeside(file);
    if (FAILED(persist->Save(win32::WidePath(temp).c_str(), TRUE))) {
        DeleteFileAt(temp);
        return false;
    }
    if (!RenameOver(temp, file)) {
        DeleteFileAt(temp);
        return false;
    }
    return true;
}

}  // namespace kaldra::platform
