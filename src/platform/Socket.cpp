#include "platform/Socket.h"

namespace kaldra::platform {

// Resolving and connecting are each the system's; a connect by name is the
// two in a row on every system.
int SockConnectHost(SockHandle socket, const std::string& host, std::uint16_t port,
                    std::uint32_t timeoutMs, bool useResolverThread) {
    SockAddrV4 address;
    address.port = port;
    address.address = SockResolve(host, useResolverThread);
    if (address.address == kSockNoAddress) {
        return -1;
    }
    return SockConnectAddr(socket, address, timeoutMs);
}

}  // namespace kaldra::platform
