#pragma once
// Where the client keeps its own files. Two layouts, one rule:
// - portable: the program's folder is writable and holds the maker's
//   InstallSet.ini; everything lives beside the program, as it always did;
// - installed (a package in /usr/bin, a read-only copy): the client's files
//   live in a per-user folder under the XDG data home, and the maker's
//   installation files are read from /etc/<name>/, beside the program or
//   <prefix>/share/<name>/, the first that has InstallSet.ini. Where the
//   system names the user's data folder (Windows' %APPDATA%), the per-user
//   folder is there and the installation's files are beside the program.
// Every caller that needs ProgramFolder asks here, never the executable.

#include <functional>
#include <string>
#include <string_view>

namespace kaldra {

// Names the per-user, the share and the /etc folder of the installed client.
inline constexpr std::string_view kClientFolderName = "kaldra-morvik";

enum class ClientLayout { Portable, Installed };

// What the rule looks at; the platform call fills it from the process.
struct ClientFolderFacts {
    std::string executableFolder;  // ends with the separator
    bool executableFolderWritable = false;
    std::string xdgDataHome;  // environment values, "" when unset
    std::string home;
    // The per-user data folder the system names; "" where it names none.
    std::string systemDataFolder;
    std::function<bool(const std::string&)> fileExists;
};

struct ClientFolders {
    ClientLayout layout = ClientLayout::Portable;
    // ProgramFolder: every file the client writes, ending with the separator;
    // "" when the installed client cannot name a per-user folder (no HOME,
    // no data folder of the system's).
    std::string programFolder;
    // Where InstallSet.ini and PartnerSet.ini come from, with the separator.
    std::string installFolder;
};

ClientFolders DecideClientFolders(const ClientFolderFacts& facts);

// The portable layout around a folder named outright (--program-folder).
ClientFolders PortableFolders(std::string folder);

// The rule applied to the running process; writes nothing.
ClientFolders FindClientFolders();

// Makes the folders usable: the installed layout creates the per-user folder
// (first start) and links the installation's InstallSet.ini and
// PartnerSet.ini into it, so every reader that names them relative to the
// program folder reads the maker's current copy. A file of the user's own
// under those names is left alone. False when there is no program folder.
bool PrepareClientFolders(const ClientFolders& folders);

}  // namespace kaldra
