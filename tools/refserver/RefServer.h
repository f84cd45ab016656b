#pragma once
// The reference server: a published tree as static files (Range, HEAD,
// Last-Modified, 404) plus the account forms. Runs on its own thread.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "refserver/AccountStore.h"
#include "refserver/LoginThrottle.h"

namespace kaldra::refserver {

class BoundedServer;

// The largest body of a login or registration form.
inline constexpr std::size_t kFormBodyLimit = 8 * 1024;

struct RefServerOptions {
    std::string root;  // the published tree
    std::string bindAddress = "127.0.0.1";
    int port = 0;                        // 0: any free port
    std::string database = ":memory:";   // accounts and backups
    std::size_t backupLimit = 4u << 20;  // bytes of one configuration archive
    int maxConcurrentChecks = 4;
    bool accessLog = false;  // one line per request on stderr
    // Connections served at once, each on its own thread; more wait.
    std::size_t maxConnections = 256;
    // A client silent this long is dropped (per read), and an idle kept-alive
    // connection after keepAliveSeconds.
    int readTimeoutMs = 5000;
    int keepAliveSeconds = 5;
    // A request's line and headers must be in this long after its first
    // byte, however steadily they trickle.
    int headerTimeoutMs = 5000;
    // Password guessing and registration limits.
    ThrottleLimits limits;
};

class RefServer {
public:
    explicit RefServer(RefServerOptions options);
    ~RefServer();
    RefServer(const RefServer&) = delete;
    RefServer& operator=(const RefServer&) = delete;

    // Opens the store, binds and starts serving; false with a reason on error.
    bool Start(std::string* error);
    int Port() const { return m_port; }
    AccountStore& Store() { return *m_store; }
    LoginThrottle& Throttle() { return *m_throttle; }
    // Blocks until Stop or until the listener ends.
    void Wait();
    // Connections open right now (a test's bounded wait).
    std::size_t OpenConnections();
    void Stop();

private:
    void InstallHandlers();

    RefServerOptions m_options;
    std::unique_ptr<AccountStore> m_store;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<BoundedServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_listenerEnded{false};
};

}  // namespace kaldra::refserver
