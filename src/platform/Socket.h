#pragma once
// Blocking socket calls with a time-out per wait, standing in for the Windows
// Sockets calls with event waits. Every failure returns -1 (or the failure
// value named below) and leaves a code in the calling thread's last-error
// slot. The codes keep the Windows Sockets numbers, which callers compare
// with: 10060 for a time-out above all.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaldra::platform {

// Socket handle; -1 means none.
using SockHandle = int;

inline constexpr int kSockAfInet = 2;
inline constexpr int kSockStream = 1;
// The all-ones address: what SockResolve gives for an unknown name.
inline constexpr std::uint32_t kSockNoAddress = 0xFFFFFFFFu;

// Last-error codes (Windows Sockets numbers).
inline constexpr int kSockErrInterrupted = 10004;        // WSAEINTR
inline constexpr int kSockErrBadHandle = 10009;          // WSAEBADF
inline constexpr int kSockErrAccess = 10013;             // WSAEACCES
inline constexpr int kSockErrFault = 10014;              // WSAEFAULT
inline constexpr int kSockErrInvalid = 10022;            // WSAEINVAL
inline constexpr int kSockErrTooManyOpen = 10024;        // WSAEMFILE
inline constexpr int kSockErrWouldBlock = 10035;         // WSAEWOULDBLOCK
inline constexpr int kSockErrInProgress = 10036;         // WSAEINPROGRESS
inline constexpr int kSockErrAlready = 10037;            // WSAEALREADY
inline constexpr int kSockErrNotSocket = 10038;          // WSAENOTSOCK
inline constexpr int kSockErrMessageSize = 10040;        // WSAEMSGSIZE
inline constexpr int kSockErrProtoNotSupported = 10043;  // WSAEPROTONOSUPPORT
inline constexpr int kSockErrAfNotSupported = 10047;     // WSAEAFNOSUPPORT
inline constexpr int kSockErrAddrInUse = 10048;          // WSAEADDRINUSE
inline constexpr int kSockErrAddrNotAvail = 10049;       // WSAEADDRNOTAVAIL
inline constexpr int kSockErrNetDown = 10050;            // WSAENETDOWN
inline constexpr int kSockErrNetUnreachable = 10051;     // WSAENETUNREACH
inline constexpr int kSockErrConnAborted = 10053;        // WSAECONNABORTED
inline constexpr int kSockErrConnReset = 10054;          // WSAECONNRESET
inline constexpr int kSockErrNoBuffers = 10055;          // WSAENOBUFS
inline constexpr int kSockErrIsConnected = 10056;        // WSAEISCONN
inline constexpr int kSockErrNotConnected = 10057;       // WSAENOTCONN
inline constexpr int kSockErrShutdown = 10058;           // WSAESHUTDOWN
inline constexpr int kSockErrTimedOut = 10060;           // WSAETIMEDOUT
inline constexpr int kSockErrConnRefused = 10061;        // WSAECONNREFUSED
inline constexpr int kSockErrHostDown = 10064;           // WSAEHOSTDOWN
inline constexpr int kSockErrHostUnreachable = 10065;    // WSAEHOSTUNREACH
inline constexpr int kSockErrHostNotFound = 11001;       // WSAHOST_NOT_FOUND
inline constexpr int kSockErrTryAgain = 11002;           // WSATRY_AGAIN
inline constexpr int kSockErrNoRecovery = 11003;         // WSANO_RECOVERY

// An IPv4 endpoint; the address in network byte order, the port in host order.
struct SockAddrV4 {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// A stream socket with SO_REUSEADDR set; -1 on failure.
SockHandle SockCreate(int family = kSockAfInet, int type = kSockStream, int protocol = 0);
// immediate: close at once. Otherwise an orderly close: shut down sending,
// drain what the peer still sends (each wait up to 4 s), then close.
int SockClose(SockHandle socket, bool immediate);
// Ends both directions at once, from any thread: a wait on the socket in
// another thread returns now instead of at its time-out.
void SockShutdown(SockHandle socket);
// Whether a connected socket is quiet: nothing waits to be read and the peer
// has not closed or reset it. A kept connection is sent on only while quiet.
bool SockIsQuiet(SockHandle socket);
// A dotted IPv4 address at once, otherwise a name lookup (no time-out). The
// address in network byte order, or kSockNoAddress. The lookup always runs on
// the calling thread here: the caller waited for the resolver thread anyway.
std::uint32_t SockResolve(const std::string& host, bool useResolverThread);
// 0 connected, -1 failed. The socket stays non-blocking afterwards.
int SockConnectHost(SockHandle socket, const std::string& host, std::uint16_t port,
                    std::uint32_t timeoutMs, bool useResolverThread);
int SockConnectAddr(SockHandle socket, const SockAddrV4& address, std::uint32_t timeoutMs);
// Bytes received (0: the peer closed), or -1.
int SockRecvTimed(SockHandle socket, void* buffer, std::size_t length, std::uint32_t timeoutMs);
// Bytes sent, or -1.
int SockSendTimed(SockHandle socket, const void* buffer, std::size_t length,
                  std::uint32_t timeoutMs);
// Total sent: the length on success, less on failure.
std::size_t SockSendAll(SockHandle socket, const void* buffer, std::size_t length,
                        std::uint32_t timeoutMs);
// The code of the calling thread's last failing socket call.
int SockGetLastError();
void SockSetLastError(int code);

}  // namespace kaldra::platform
