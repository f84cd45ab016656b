/*
 * Implements the socket calls on POSIX over descriptors and poll, translating each errno into the
 * Windows Sockets number kept in a per-thread last-error slot. Sends and receives go through
 * TimedTransfer, which tries the call with MSG_DONTWAIT and uses WaitFor between attempts, so they
 * never block whatever the socket's mode. SockConnectAddr switches the socket to non-blocking and
 * waits for it to become writable. SockClose drains the peer's data before closing unless told to
 * close at once.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace kaldra::platform {
namespace {

// Kept per thread: each caller reads the code of its own failing call.
thread_local int t_lastError = 0;

// Several errno values share one code (EPERM with EACCES, ENFILE with EMFILE, ENOMEM with ENOBUFS,
// EPIPE with ESHUTDOWN); any value not listed is stored unchanged.
int WsaCodeOf(int err) {
    switch (err) {
        case EINTR:
            return kSockErrInterrupted;
        case EBADF:
            return kSockErrBadHandle;
        case EACCES:
        case EPERM:
            return kSockErrAccess;
        case EFAULT:
            return kSockErrFault;
        case EINVAL:
            return kSockErrInvalid;
        case EMFILE:
        case ENFILE:
            return kSockErrTooManyOpen;
        case EAGAIN:
            return kSockErrWouldBlock;
        case EINPROGRESS:
            return kSockErrInProgress;
        case EALREADY:
            return kSockErrAlready;
        case ENOTSOCK:
            return kSockErrNotSocket;
        case EMSGSIZE:
            return kSockErrMessageSize;
        case EPROTONOSUPPORT:
            return kSockErrProtoNotSupported;
        case EAFNOSUPPORT:
            return kSockErrAfNotSupported;
        case EADDRINUSE:
            return kSockErrAddrInUse;
        case EADDRNOTAVAIL:
            return kSockErrAddrNotAvail;
        case ENETDOWN:
            return kSockErrNetDown;
        case ENETUNREACH:
            return kSockErrNetUnreachable;
        case ECONNABORTED:
            return kSockErrConnAborted;
        case ECONNRESET:
            return kSockErrConnReset;
        case ENOBUFS:
        case ENOMEM:
            return kSockErrNoBuffers;
        case EISCONN:
            return kSockErrIsConnected;
        case ENOTCONN:
            return kSockErrNotConnected;
        case EPIPE:
        case ESHUTDOWN:
            return kSockErrShutdown;
        case ETIMEDOUT:
            return kSockErrTimedOut;
        case ECONNREFUSED:
            return kSockErrConnRefused;
        case EHOSTDOWN:
            return kSockErrHostDown;
        case EHOSTUNREACH:
            return kSockErrHostUnreachable;
        default:
            return err;
    }
}

// Returns -1 so a caller can store the code and return the failure in one statement.
int Fail(int err) {
    t_lastError = WsaCodeOf(err);
    return -1;
}

int PendingSocketError(SockHandle socket) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of a non-blocking connect; if reading it fails, the errno of that
    // read is the result instead.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return errno;
    }
    return err;
}

// Waits for events on the socket up to timeoutMs. 1: ready, 0: timed out
// (10060 stored), -1: failed (code stored).
int WaitFor(SockHandle socket, short events, std::uint32_t timeoutMs) {
    pollfd pfd{socket, events, 0};
    // Waits above INT_MAX, such as 0xFFFFFFFF, become -1, which poll takes as waiting without end.
    const int timeout = timeoutMs > 0x7fffffffu ? -1 : static_cast<int>(timeoutMs);
    for (;;) {
        const int rc = ::poll(&pfd, 1, timeout);
        // A signal restarts the poll with the full time-out again.
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc < 0) {
            return Fail(errno);
        }
        if (rc == 0) {
            t_lastError = kSockErrTimedOut;
            return 0;
        }
        // POLLNVAL means the descriptor is not open, and it is reported as a bad handle.
        if ((pfd.revents & POLLNVAL) != 0) {
            return Fail(EBADF);
        }
        // An error or hang-up is left to the following call, which reads or
        // reports it; data that came before a close is still delivered.
        return 1;
    }
}

// One send or receive with a time-out: tries the call, and while it would
// block waits for the socket (up to timeoutMs each time) and tries again.
// After a wait that reported the socket ready but moved nothing (and, for
// sending, before every wait) it pauses 100 ms first. Bytes moved, or -1.
template <typename Call>
int TimedTransfer(SockHandle socket, short events, std::uint32_t timeoutMs,
                  bool pauseBeforeEveryWait, Call call) {
    // Tells whether a ready report has already been followed by a call that moved nothing.
    bool waited = false;
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN and EWOULDBLOCK are the two codes POSIX allows for a call that would block.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Fail(errno);
        }
        // Example for a receive: the first would-block waits at once; if the try after that wait
        // still would block, 100 ms pass before the second wait. Sends pause 100 ms before each
        // wait.
        if (waited || pauseBeforeEveryWait) {
            SleepMilliseconds(100);
        }
        // A time-out or poll failure has already stored its code, so -1 returns with it.
        if (WaitFor(socket, events, timeoutMs) <= 0) {
            return -1;
        }
        waited = true;
    }
}

}  // namespace

int SockGetLastError() {
    return t_lastError;
}

void SockSetLastError(int code) {
    t_lastError = code;
}

SockHandle SockCreate(int family, int type, int protocol) {
    if (family != kSockAfInet) {
        return Fail(EAFNOSUPPORT);
    }
    if (type != kSockStream) {
        return Fail(EPROTONOSUPPORT);
    }
    // SOCK_CLOEXEC keeps the descriptor from passing into programs this one starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        return Fail(errno);
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int err = errno;
        // The half-made socket is closed at once so a failed create leaves nothing open; err is
        // saved first because the close could change errno.
        SockClose(fd, true);
        return Fail(err);
    }
    return fd;
}

void SockShutdown(SockHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

bool SockIsQuiet(SockHandle socket) {
    pollfd entry{socket, POLLIN, 0};
    // A zero time-out only checks. Any answer means not quiet, including the hang-up or error that
    // poll reports even when not asked for.
    const int ready = ::poll(&entry, 1, 0);
    return ready == 0;
}

int SockClose(SockHandle socket, bool immediate) {
    if (!immediate) {
        ::shutdown(socket, SHUT_WR);
        char scratch[256];
        for (;;) {
            // A 4000 ms wait that times out returns 0; the non-blocking recv that follows then
            // gets nothing and ends the loop.
            if (WaitFor(socket, POLLIN, 4000) < 0) {
                break;
            }
            const ssize_t n = ::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
        }
        ::shutdown(socket, SHUT_RDWR);
    }
    const int rc = ::close(socket);
    if (rc != 0) {
        return Fail(errno);
    }
    return 0;
}

std::uint32_t SockResolve(const std::string& host, bool /*useResolverThread*/) {
    in_addr dotted{};
    // inet_aton also accepts shortened forms such as a single number, returned without a lookup.
    if (::inet_aton(host.c_str(), &dotted) != 0) {
        return dotted.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // A temporary lookup failure maps to 11002, a lasting one to 11003, and anything else to
        // host-not-found 11001.
        t_lastError = rc == EAI_AGAIN  ? kSockErrTryAgain
                      : rc == EAI_FAIL ? kSockErrNoRecovery
                                       : kSockErrHostNotFound;
        return kSockNoAddress;
    }
    // Only the first IPv4 result is used.
    const std::uint32_t address =
        reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

int SockConnectAddr(SockHandle socket, const SockAddrV4& address, std::uint32_t timeoutMs) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Fail(errno);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(address.port);
    addr.sin_addr.s_addr = address.address;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        return 0;
    }
    // EINTR is treated as a connect still going on, so both cases wait for the socket to become
    // writable.
    if (errno != EINPROGRESS && errno != EINTR) {
        return Fail(errno);
    }
    if (WaitFor(socket, POLLOUT, timeoutMs) <= 0) {
        return -1;
    }
    // Writable only says the attempt ended; SO_ERROR tells success from failure, for example
    // ECONNREFUSED, which is stored as 10061.
    const int err = PendingSocketError(socket);
    if (err != 0) {
        return Fail(err);
    }
    return 0;
}

int SockRecvTimed(SockHandle socket, void* buffer, std::size_t length, std::uint32_t timeoutMs) {
    // Read first and wait only when nothing is there: the same result as
    // waiting first, with one system call less per piece of a fast stream.
    return TimedTransfer(socket, POLLIN, timeoutMs, /*pauseBeforeEveryWait=*/false,
                         [&] { return ::recv(socket, buffer, length, MSG_DONTWAIT); });
}

int SockSendTimed(SockHandle socket, const void* buffer, std::size_t length,
                  std::uint32_t timeoutMs) {
    return TimedTransfer(socket, POLLOUT, timeoutMs, /*pauseBeforeEveryWait=*/true, [&] {
        return ::send(socket, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    });
}

std::size_t SockSendAll(SockHandle socket, const void* buffer, std::size_t length,
                        std::uint32_t timeoutMs) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t total = 0;
    // Example: for 10 bytes, the first send moves 6 and the second moves 4, so 10 is returned; if
    // the second fails, 6 is returned with the code stored.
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
