/*
 * Loads URLInfo.ini into one slot per known key, then deletes the file. Partner placeholders are
 * filled through FillNumberPattern, which replaces only the first "%d" and keeps every other '%'
 * sequence as text.
 */
#include "config/RemoteSettings.h"

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"

namespace kaldra {
namespace {

std::string CutToSlot(std::string text) {
    // A filled pattern that grows past kRemoteSlotMax characters is cut short to fit its slot.
    if (text.size() > kRemoteSlotMax) {
        text.resize(kRemoteSlotMax);
    }
    return text;
}

}  // namespace

std::string FillNumberPattern(std::string_view pattern, int number) {
    std::size_t pos = 0;
    while ((pos = pattern.find('%', pos)) != std::string_view::npos) {
        // A '%' as the last character cannot start "%d", so the pattern comes back unchanged.
        if (pos + 1 >= pattern.size()) {
            break;
        }
        const char next = pattern[pos + 1];
        // For example, "list%d.dat" with 7 gives "list7.dat", while "%%d" stays "%%d" because the
        // "%%" pair is skipped whole.
        if (next == 'd') {
            std::string out(pattern.substr(0, pos));
            out += std::to_string(number);
            out += pattern.substr(pos + 2);
            return out;
        }
        // "%%" is one sequence: its second '%' must not start another.
        pos += next == '%' ? 2 : 1;
    }
    return std::string(pattern);
}

void ReadRemoteSettings(const std::string& programFolder, RemoteSettings& out) {
    const int partner =
        settings::ReadInt(settings::PartnerSetPath(programFolder), settings::kPartnerNumber);
    const std::string file = settings::UrlInfoPath(programFolder);
    for (const remote::KeyInfo& key : remote::kKeys) {
        const settings::TextRead read{{remote::kSection, key.name}, "", kRemoteSlotMax + 1};
        const std::string value = settings::ReadText(file, read);
        // VERSION_URL is filled twice: versionUrl9 gets the fixed number 9, and its ordinary slot
        // below gets the partner number.
        if (key.name == remote::kVersionUrl) {
            out.versionUrl9 = CutToSlot(FillNumberPattern(value, remote::kVersionListNumber));
        }
        out.slots[std::string(key.name)] =
            key.partner ? CutToSlot(FillNumberPattern(value, partner)) : value;
    }
    platform::DeleteFileAt(file);
}

}  // namespace kaldra
