#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/Clock.h"

namespace kaldra::platform {
namespace {

// Kept per thread: each caller reads the code of its own failing call. The
// system's codes are the Windows Sockets numbers already.
thread_local int t_lastError = 0;

// Windows Sockets start once per process, on first use, and stay.
bool StartSockets() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

SOCKET S(SockHandle socket) {
    return static_cast<SOCKET>(static_cast<unsigned>(socket));
}

int Fail(int code) {
    t_lastError = code;
    return -1;
}

int FailLast() {
    return Fail(::WSAGetLastError());
}

// Waits for events on the socket up to timeoutMs. 1: ready, 0: timed out
// (10060 stored), -1: failed (code stored).
int WaitFor(SockHandle socket, short events, std::uint32_t timeoutMs) {
    WSAPOLLFD pfd{};
    pfd.fd = S(socket);
    pfd.events = events;
    const int timeout = timeoutMs > 0x7fffffffu ? -1 : static_cast<int>(timeoutMs);
    const int rc = ::WSAPoll(&pfd, 1, timeout);
    if (rc < 0) {
        return FailLast();
    }
    if (rc == 0) {
        t_lastError = kSockErrTimedOut;
        return 0;
    }
    if ((pfd.revents & POLLNVAL) != 0) {
        return Fail(kSockErrBadHandle);
    }
    // An error or hang-up is left to the following call, which reads or
    // reports it; data that came before a close is still delivered.
    return 1;
}

// One send or receive with a time-out: tries the call, and while it would
// block waits for the socket (up to timeoutMs each time) and tries again.
// After a wait that reported the socket ready but moved nothing (and, for
// sending, before every wait) it pauses 100 ms first. Bytes moved, or -1.
template <typename Call>
int TimedTransfer(SockHandle socket, short events, std::uint32_t timeoutMs,
                  bool pauseBeforeEveryWait, Call call) {
    bool waited = false;
    for (;;) {
        const int n = call();
        if (n != SOCKET_ERROR) {
            return n;
        }
        const int err = ::WSAGetLastError();
        if (err == WSAEINTR) {
            continue;
        }
        if (err != WSAEWOULDBLOCK) {
            return Fail(err);
        }
        if (waited || pauseBeforeEveryWait) {
            SleepMilliseconds(100);
        }
        if (WaitFor(socket, events, timeoutMs) <= 0) {
            return -1;
        }
        waited = true;
    }
}

bool SetNonBlocking(SockHandle socket) {
    u_long on = 1;
    return ::ioctlsocket(S(socket), FIONBIO, &on) == 0;
}

int ClampLength(std::size_t length) {
    return length > 0x7fffffffu ? 0x7fffffff : static_cast<int>(length);
}

}  // namespace

int SockGetLastError() {
    return t_lastError;
}

void SockSetLastError(int code) {
    t_lastError = code;
}

SockHandle SockCreate(int family, int type, int protocol) {
    if (!StartSockets()) {
        return Fail(kSockErrNetDown);
    }
    if (family != kSockAfInet) {
        return Fail(kSockErrAfNotSupported);
    }
    if (type != kSockStream) {
        return Fail(kSockErrProtoNotSupported);
    }
    // Not inherited by the programs we start.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        return FailLast();
    }
    // Handles stay below 2^31 on Windows; the int of the header holds them.
    const auto handle = static_cast<SockHandle>(s);
    const BOOL on = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) !=
        0) {
        const int err = ::WSAGetLastError();
        SockClose(handle, true);
        return Fail(err);
    }
    return handle;
}

void SockShutdown(SockHandle socket) {
    ::shutdown(S(socket), SD_BOTH);
}

bool SockIsQuiet(SockHandle socket) {
    // Data, a close and a reset each make the poll answer; quiet is none.
    WSAPOLLFD pfd{};
    pfd.fd = S(socket);
    pfd.events = POLLRDNORM;
    return ::WSAPoll(&pfd, 1, 0) == 0;
}

int SockClose(SockHandle socket, bool immediate) {
    if (!immediate) {
        ::shutdown(S(socket), SD_SEND);
        SetNonBlocking(socket);
        char scratch[256];
        for (;;) {
            if (WaitFor(socket, POLLRDNORM, 4000) <= 0) {
                break;
            }
            const int n = ::recv(S(socket), scratch, sizeof scratch, 0);
            if (n <= 0) {
                break;
            }
        }
        ::shutdown(S(socket), SD_BOTH);
    }
    if (::closesocket(S(socket)) != 0) {
        return FailLast();
    }
    return 0;
}

std::uint32_t SockResolve(const std::string& host, bool /*useResolverThread*/) {
    if (!StartSockets()) {
        t_lastError = kSockErrNetDown;
        return kSockNoAddress;
    }
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        return dotted.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        t_lastError = rc == WSATRY_AGAIN     ? kSockErrTryAgain
                      : rc == WSANO_RECOVERY ? kSockErrNoRecovery
                                             : kSockErrHostNotFound;
        return kSockNoAddress;
    }
    const std::uint32_t address =
        reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

int SockConnectAddr(SockHandle socket, const SockAddrV4& address, std::uint32_t timeoutMs) {
    if (!SetNonBlocking(socket)) {
        return FailLast();
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(address.port);
    addr.sin_addr.s_addr = address.address;
    if (::connect(S(socket), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        return 0;
    }
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
        return Fail(err);
    }
    // A refused connection shows as an error event, not as writable.
    WSAPOLLFD pfd{};
    pfd.fd = S(socket);
    pfd.events = POLLWRNORM;
    const int timeout = timeoutMs > 0x7fffffffu ? -1 : static_cast<int>(timeoutMs);
    const int rc = ::WSAPoll(&pfd, 1, timeout);
    if (rc < 0) {
        return FailLast();
    }
    if (rc == 0) {
        return Fail(kSockErrTimedOut);
    }
    int pending = 0;
    int len = sizeof pending;
    if (::getsockopt(S(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len) !=
        0) {
        return FailLast();
    }
    if (pending != 0) {
        return Fail(pending);
    }
    if ((pfd.revents & (POLLERR | POLLHUP)) != 0 && (pfd.revents & POLLWRNORM) == 0) {
        return Fail(kSockErrConnRefused);
    }
    return 0;
}

int SockRecvTimed(SockHandle socket, void* buffer, std::size_t length, std::uint32_t timeoutMs) {
    // Read first and wait only when nothing is there.
    SetNonBlocking(socket);
    return TimedTransfer(socket, POLLRDNORM, timeoutMs, /*pauseBeforeEveryWait=*/false, [&] {
        return ::recv(S(socket), static_cast<char*>(buffer), ClampLength(length), 0);
    });
}

int SockSendTimed(SockHandle socket, const void* buffer, std::size_t length,
                  std::uint32_t timeoutMs) {
    SetNonBlocking(socket);
    return TimedTransfer(socket, POLLWRNORM, timeoutMs, /*pauseBeforeEveryWait=*/true, [&] {
        return ::send(S(socket), static_cast<const char*>(buffer), ClampLength(length), 0);
    });
}

std::size_t SockSendAll(SockHandle socket, const void* buffer, std::size_t length,
                        std::uint32_t timeoutMs) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t total = 0;
    while (total < length) {
        const int n = SockSendTimed(socket, bytes + total, length - total, timeoutMs);
        if (n < 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    return total;
}

}  // namespace kaldra::platform
