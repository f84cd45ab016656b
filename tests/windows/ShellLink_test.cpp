// The desktop shortcut on Windows is a shell link: read back through the
// system's own link object, as the desktop would.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Win32Text.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

struct LinkFields {
    std::string target;   // as the shell resolves it: the link's item list
    std::string rawPath;  // the path text it keeps beside
    std::string workingFolder;
    std::string arguments;
};

std::optional<LinkFields> ReadLink(const std::string& file) {
    std::optional<LinkFields> fields;
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        return fields;
    }
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        if (SUCCEEDED(persist->Load(win32::WidePath(file).c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH * 2] = {};
            LinkFields read;
            if (link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH) == S_OK) {
                read.rawPath = win32::Utf8Path(text);
            }
            PIDLIST_ABSOLUTE items = nullptr;
            if (link->GetIDList(&items) == S_OK) {
                text[0] = L'\0';
                if (::SHGetPathFromIDListW(items, text)) {
                    read.target = win32::Utf8Path(text);
                }
                ::CoTaskMemFree(items);
            }
            text[0] = L'\0';
            link->GetWorkingDirectory(text, MAX_PATH * 2);
            read.workingFolder = win32::Utf8(text);
            text[0] = L'\0';
            link->GetArguments(text, MAX_PATH * 2);
            read.arguments = win32::Utf8(text);
            fields = read;
        }
        persist->Release();
    }
    link->Release();
    return fields;
}

class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { ::CoUninitialize(); }
    test::TempDir m_dir;
};

TEST_F(ShellLinkTest, TheLinkHoldsTheTargetAlone) {
    const std::string title = "KaldraMorvik插件更新客户端";
    EXPECT_EQ(ShortcutFileName(title), title + ".lnk");
    const std::string file = m_dir / ShortcutFileName(title);
    for (const std::string& target :
         {m_dir / "客户端/MorvikCj.exe", m_dir / "Program Files/Kaldra/MorvikCj.exe"}) {
        SCOPED_TRACE(target);
        // The running program: a file that is there.
        ASSERT_TRUE(CreateFolders(ParentFolderOf(target)));
        ASSERT_TRUE(WriteFileAtomically(target, "MZ"));
        // Written again over an older link: the new target replaces the old.
        ASSERT_TRUE(WriteShortcutFile(file, target, "unused"));
        const auto link = ReadLink(file);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->target, target);
        // Wine keeps the path text in the ANSI code page ("???" for Chinese
        // names outside 936); the item list above is what the shell follows.
        if (target.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_./:") ==
            std::string::npos) {
            EXPECT_EQ(link->rawPath, target);
        }
        EXPECT_EQ(link->workingFolder, "");
        EXPECT_EQ(link->arguments, "");
        const auto entries = ListDirectory(m_dir.Path());
        ASSERT_TRUE(entries);
        for (const auto& entry : *entries) {
            EXPECT_FALSE(IsTemporaryFileName(entry.name)) << entry.name;
        }
    }
}

TEST_F(ShellLinkTest, NoFolderNoLink) {
    EXPECT_FALSE(WriteShortcutFile(m_dir / "no/such/x.lnk", m_dir / "x.exe", ""));
    EXPECT_FALSE(PathExists(m_dir / "no"));
}

}  // namespace
}  // namespace kaldra::platform
