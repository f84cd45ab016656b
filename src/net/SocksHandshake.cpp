/*
 * Runs a SOCKS4, SOCKS4a or SOCKS5 handshake on an HttpConnection so it ends connected through the
 * proxy to host and port. Handshake bundles the connection, proxy settings, target and time-outs,
 * applying the matching time-out to each connect, send and exact read. SOCKS4 builds its request
 * before contacting the proxy; SOCKS5 connects first, agrees a method and login, then sends the
 * connect request and reads the whole reply, so the next byte read is the target's.
 */
#include "net/SocksHandshake.h"

#include "net/HttpConnection.h"
#include "platform/Socket.h"

namespace kaldra {
namespace {

// High byte first: port 8080 (0x1F90) gives 0x1F, then 0x90.
void AppendPort(std::string& out, std::uint16_t port) {
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xff));
}

void AppendAddress(std::string& out, std::uint32_t networkOrder) {
    // The address is already in network byte order in memory.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Holds references only, valid for the single ConnectThroughSocks call that builds it.
struct Handshake {
    HttpConnection& connection;
    const ProxyOptions& proxy;
    const std::string& host;
    std::uint16_t port;
    const DownloadTimeouts& timeouts;

    bool ConnectProxy() const {
        return connection.Connect(proxy.host, proxy.port, timeouts.connectMs);
    }
    bool Send(const std::string& message) const {
        return connection.SendAll(message, timeouts.sendMs);
    }
    bool Read(unsigned char* out, std::size_t count) const {
        return connection.ReadExactly(out, count, timeouts.receiveMs);
    }
};

SocksOutcome Socks4(const Handshake& h) {
    const std::uint32_t address = platform::SockResolve(h.host, true);
    std::string message;
    // Version 4 and command 1 (connect), followed by the port and the address.
    message.push_back(4);
    message.push_back(1);
    AppendPort(message, h.port);
    if (address != platform::kSockNoAddress) {
        AppendAddress(message, address);
        message += h.proxy.user;
        message.push_back('\0');
    } else if (h.proxy.type == kProxySocks4a) {
        // The proxy resolves the name: address 0.0.0.1, the name after the
        // user id.
        message.append("\0\0\0\1", 4);
        message += h.proxy.user;
        message.push_back('\0');
        message += h.host;
        message.push_back('\0');
    } else {
        // Plain SOCKS4 cannot carry a name, so an unresolved host fails before the proxy is
        // contacted.
        return SocksOutcome::NetworkFailure;
    }
    unsigned char reply[8];
    // The 8-byte reply grants the request when its second byte is 90.
    if (!h.ConnectProxy() || !h.Send(message) || !h.Read(reply, sizeof reply) || reply[1] != 90) {
        return SocksOutcome::NetworkFailure;
    }
    return SocksOutcome::Connected;
}

// The method the proxy chose, and the login when it chose one.
SocksOutcome Socks5Login(const Handshake& h) {
    // Version 5 and the methods offered: no authentication (0) alone, or also user and password
    // (2).
    const std::string offer = h.proxy.auth ? std::string("\5\2\0\2", 4) : std::string("\5\1\0", 3);
    unsigned char answer[2];
    if (!h.Send(offer) || !h.Read(answer, 2)) {
        return SocksOutcome::NetworkFailure;
    }
    switch (answer[1]) {
        case 0:
            return SocksOutcome::Connected;
        case 2: {
            // Each length goes into one byte; a login asked for when none was offered is Refused
            // as well.
            if (!h.proxy.auth || h.proxy.user.size() > 255 || h.proxy.password.size() > 255) {
                return SocksOutcome::Refused;
            }
            std::string login;
            login.push_back(1);
            login.push_back(static_cast<char>(h.proxy.user.size()));
            login += h.proxy.user;
            login.push_back(static_cast<char>(h.proxy.password.size()));
            login += h.proxy.password;
            unsigned char status[2];
            // A login status other than 0 counts as a network failure, not a refusal.
            if (!h.Send(login) || !h.Read(status, 2) || status[1] != 0) {
                return SocksOutcome::NetworkFailure;
            }
            return SocksOutcome::Connected;
        }
        // Methods 1 and 3 were never offered; 0xFF and any other reply fall to the default.
        case 1:
        case 3:
            return SocksOutcome::Refused;
        default:
            return SocksOutcome::NetworkFailure;
    }
}

SocksOutcome Socks5Connect(const Handshake& h) {
    std::string connect("\5\1\0", 3);
    const std::uint32_t address = platform::SockResolve(h.host, true);
    if (address != platform::kSockNoAddress) {
        // Address type 1 takes four bytes; type 3 below takes a length byte and then the name.
        connect.push_back(1);
        AppendAddress(connect, address);
    } else {
        if (h.host.size() > 255) {
            return SocksOutcome::Refused;
        }
        connect.push_back(3);
        connect.push_back(static_cast<char>(h.host.size()));
        connect += h.host;
    }
    AppendPort(connect, h.port);
    unsigned char reply[4];
    if (!h.Send(connect) || !h.Read(reply, 4) || reply[1] != 0) {
        return SocksOutcome::NetworkFailure;
    }
    // The bound address that follows is read and not used.
    std::size_t bound = 0;
    // A name of up to 255 bytes plus the two port bytes.
    unsigned char scratch[258];
    // Drains the bound address: type 1 is four bytes, 3 a length byte and that many, 4 sixteen,
    // each followed by two port bytes. A 9-byte name reads 1, then 11.
    switch (reply[3]) {
        case 1:
            bound = 4;
            break;
        case 3:
            if (!h.Read(scratch, 1)) {
                return SocksOutcome::NetworkFailure;
            }
            bound = scratch[0];
            break;
        case 4:
            bound = 16;
            break;
        default:
            return SocksOutcome::NetworkFailure;
    }
    return h.Read(scratch, bound + 2) ? SocksOutcome::Connected : SocksOutcome::NetworkFailure;
}

}  // namespace

SocksOutcome ConnectThroughSocks(HttpConnection& connection, const ProxyOptions& proxy,
                                 const std::string& host, std::uint16_t port,
                                 const DownloadTimeouts& timeouts) {
    const Handshake handshake{connection, proxy, host, port, timeouts};
    if (proxy.type == kProxySocks4 || proxy.type == kProxySocks4a) {
        return Socks4(handshake);
    }
    // Unlike SOCKS4, which connects inside Socks4 after building its request, SOCKS5 connects here
    // before any message.
    if (!handshake.ConnectProxy()) {
        return SocksOutcome::NetworkFailure;
    }
    const SocksOutcome login = Socks5Login(handshake);
    // A method step that failed or was refused returns without sending the connect request.
    return login == SocksOutcome::Connected ? Socks5Connect(handshake) : login;
}

}  // namespace kaldra
