/*
 * Starts a real HTTP or SOCKS proxy of the chosen ProxyKind on a loopback port for tests. Each
 * kind gets its own config or command line in a private temp folder. The constructor retries
 * StartOnce on new ports, Log gathers the output for failure messages, and the destructor stops
 * the process and deletes the folder. Unlike the nginx helper, a start counts as ready as soon as
 * the port accepts connections.
 */
#include "support/ProxyServers.h"

#include <filesystem>

#include "platform/FileSystem.h"

namespace kaldra::test {

ProxyServer::ProxyServer(ProxyKind kind, std::string user, std::string password)
    : m_kind(kind), m_user(std::move(user)), m_password(std::move(password)) {
    // Without a private folder no start is tried: Running() stays false and Port() stays 0.
    m_dir = platform::MakeTempFolder("kaldra-proxy-").value_or(std::string());
    if (m_dir.empty()) {
        return;
    }
    // Another process may take the probed port first: try a fresh one.
    for (int attempt = 0; attempt < 10 && !m_running; ++attempt) {
        m_port = FreeLoopbackPort();
        m_running = StartOnce();
    }
}

ProxyServer::~ProxyServer() {
    // The process stops before its folder is deleted. Removal errors go into ec and are ignored.
    m_process.Stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string ProxyServer::Log() const {
    std::string text;
    // Output from the process comes first, then the proxy's own log. A file that is missing adds
    // nothing.
    for (const char* name : {"output.log", "proxy.log"}) {
        text += platform::ReadWholeFile(platform::JoinPath(m_dir, name)).value_or("");
    }
    return text;
}

bool ProxyServer::StartOnce() {
    const auto in = [this](std::string_view name) { return platform::JoinPath(m_dir, name); };
    const std::string port = std::to_string(m_port);
    std::vector<std::string> argv;
    // Each kind fills argv. Only tinyproxy and dante also need a config file written first, and a
    // failed write ends this attempt.
    switch (m_kind) {
        case ProxyKind::TinyProxy: {
            std::string config = "Port " + port +
                                 "\n"
                                 "Listen 127.0.0.1\n"
                                 "Timeout 60\n"
                                 "Allow 127.0.0.1\n"
                                 "MaxClients 10\n"
                                 "LogFile \"" +
                                 in("proxy.log") +
                                 "\"\n"
                                 "LogLevel Info\n"
                                 "PidFile \"" +
                                 in("proxy.pid") +
                                 "\"\n"
                                 "DisableViaHeader Yes\n";
            if (!m_user.empty()) {
                config += "BasicAuth " + m_user + " " + m_password + "\n";
            }
            if (!platform::WriteFileAtomically(in("tinyproxy.conf"), config)) {
                return false;
            }
            argv = {"tinyproxy", "-d", "-c", in("tinyproxy.conf")};
            break;
        }
        case ProxyKind::MicroSocks:
            argv = {"microsocks", "-i", "127.0.0.1", "-p", port};
            // The user and password are passed as two option pairs, only when a user is given.
            if (!m_user.empty()) {
                argv.insert(argv.end(), {"-u", m_user, "-P", m_password});
            }
            break;
        case ProxyKind::Dante: {
            // Bound to loopback on both sides; it may only reach loopback.
            const std::string config = "logoutput: " + in("proxy.log") +
                                       "\n"
                                       "internal: 127.0.0.1 port = " +
                                       port +
                                       "\n"
                                       "external: 127.0.0.1\n"
                                       "socksmethod: none\n"
                                       "clientmethod: none\n"
                                       "user.privileged: root\n"
                                       // No change of user: that would clear the death
                                       // signal that ends dante with the test process.
                                       "user.unprivileged: root\n"
                                       "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                       "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
            if (!platform::WriteFileAtomically(in("danted.conf"), config)) {
                return false;
            }
            argv = {"danted", "-f", in("danted.conf"), "-p", in("danted.pid"), "-N", "1"};
            break;
        }
    }
    // Process output goes to output.log, which Log reads even when no proxy.log exists.
    if (!m_process.Start(argv, in("output.log"))) {
        return false;
    }
    // A proxy that starts but never listens on the port is stopped, so the next attempt on a new
    // port starts clean.
    if (!m_process.WaitUntilListening(m_port)) {
        m_process.Stop();
        return false;
    }
    return true;
}

}  // namespace kaldra::test
