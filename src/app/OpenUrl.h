#pragma once
// Hands an address from the remote settings to the user's browser. Only
// http and https go out: the remote settings come from the network and must
// not start programs or open local files.

#include <QString>
#include <functional>
#include <string>

namespace kaldra::gui {

// False (and nothing opened) for an empty address or another scheme.
bool OpenWebAddress(const std::string& address);

// Test hook: receives the address instead of the browser while set.
void SetWebAddressOpener(std::function<void(const QString&)> opener);

}  // namespace kaldra::gui
