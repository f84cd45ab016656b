/*
 * Runs a real nginx process for tests, serving m_root on a loopback port. Its config, logs and
 * temp paths live in a private temp folder that the destructor removes after stopping the process.
 * StartOnce writes the config, starts nginx and counts it as started only once the port answers
 * with m_token at a fixed location. The constructor and Restart call StartOnce on a series of
 * ports.
 */
#include "support/NginxServer.h"

#include <filesystem>
#include <random>

#include "platform/FileSystem.h"

namespace kaldra::test {
namespace {

// Two random_device draws joined by '-' make the text that only this instance's nginx returns.
std::string RandomToken() {
    std::random_device rd;
    return std::to_string(rd()) + "-" + std::to_string(rd());
}

}  // namespace

NginxServer::NginxServer(std::string root, std::string extraConfig)
    : m_root(std::move(root)), m_extra(std::move(extraConfig)), m_token(RandomToken()) {
    m_dir = platform::MakeTempFolder("kaldra-nginx-").value_or(std::string());
    // Without a private folder no start is tried: m_running stays false and m_port stays 0.
    if (m_dir.empty()) {
        return;
    }
    // Up to ten fresh ports are tried. The first start that passes the check stops the loop.
    for (int attempt = 0; attempt < 10 && !m_running; ++attempt) {
        m_port = FreeLoopbackPort();
        m_running = StartOnce();
    }
}

NginxServer::~NginxServer() {
    // The process is stopped before its folder is deleted, so nginx no longer holds those files
    // open. Removal errors go into ec and are ignored.
    m_process.Stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string NginxServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string NginxServer::ErrorLog() const {
    // Gives an empty string when the log does not exist yet, for example when nginx never started.
    return platform::ReadWholeFile(platform::JoinPath(m_dir, "error.log")).value_or("");
}

std::string NginxServer::AccessLog() const {
    return platform::ReadWholeFile(platform::JoinPath(m_dir, "access.log")).value_or("");
}

bool NginxServer::StartOnce() {
    const auto in = [this](std::string_view name) { return platform::JoinPath(m_dir, name); };
    // nginx's own names for them, which differ under Wine.
    const auto host = [&in](std::string_view name) { return HostPath(in(name)); };
    // Runs as root so that workers can read the caller's private temp folder.
    // The id location tells our nginx apart from any other process that took
    // the same port between our probe and nginx's bind.
    const std::string config =
        "daemon off;\n"
        "master_process on;\n"
        "worker_processes 1;\n"
        "user root;\n"
        "pid " +
        host("nginx.pid") +
        ";\n"
        "error_log " +
        host("error.log") +
        " info;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log " +
        host("access.log") +
        ";\n"
        "  client_body_temp_path " +
        host("body") +
        ";\n"
        "  proxy_temp_path " +
        host("proxy") +
        ";\n"
        "  fastcgi_temp_path " +
        host("fastcgi") +
        ";\n"
        "  uwsgi_temp_path " +
        host("uwsgi") +
        ";\n"
        "  scgi_temp_path " +
        host("scgi") +
        ";\n"
        "  default_type application/octet-stream;\n"
        "  sendfile on;\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        std::to_string(m_port) +
        ";\n"
        "    server_name localhost;\n"
        "    root " +
        HostPath(m_root) +
        ";\n"
        "    location = /.kaldra-server-id { default_type text/plain; return 200 \"" +
        m_token + "\"; }\n" + m_extra +
        "\n  }\n"
        "}\n";
    if (!platform::WriteFileAtomically(in("nginx.conf"), config)) {
        return false;
    }
    if (!m_process.Start(
            {"nginx", "-p", HostPath(m_dir), "-c", host("nginx.conf"), "-e", host("error.log")},
            in("stderr.log"))) {
        return false;
    }
    // A port that listens but does not return the token counts as a failed start. The process that
    // was started is stopped, so the next attempt begins clean.
    if (!m_process.WaitUntilListening(m_port) ||
        RawHttpGet(m_port, "/.kaldra-server-id").find(m_token) == std::string::npos) {
        m_process.Stop();
        return false;
    }
    return true;
}

void NginxServer::Kill() {
    m_process.Kill();
    m_running = false;
}

// The first try reuses m_port, so Url values taken earlier stay valid. Only if that fails are up
// to ten fresh ports tried, which changes Port().
bool NginxServer::Restart() {
    m_process.Stop();
    m_running = StartOnce();
    for (int attempt = 0; attempt < 10 && !m_running; ++attempt) {
        m_port = FreeLoopbackPort();
        m_running = StartOnce();
    }
    return m_running;
}

}  // namespace kaldra::test
