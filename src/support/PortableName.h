#pragma once
// Whether one part of a relative name (an archive entry's, a list line's)
// names the same file on every system the players use. Windows reads some
// names as something else: a device (CON, NUL, COM1, also with an
// extension: "nul.txt"), an alternate data stream or a drive ("name:stream",
// "C:x"), and it drops trailing dots and blanks ("x." is "x"). A part like
// that is refused everywhere, so an archive or a list behaves the same on
// Linux and on Windows and never writes anywhere but where it says.

#include <string_view>

namespace kaldra {

bool IsPortableNamePart(std::string_view part);

}  // namespace kaldra
