#pragma once
// Real nginx serving a folder on a free 127.0.0.1 port, with its config, pid
// file, logs and temp folders in a private temp folder. Range requests,
// 416 answers and Last-Modified come from nginx itself. Stopped in the
// destructor.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/ServerProcess.h"

namespace kaldra::test {

class NginxServer {
public:
    // Serves root (a folder). extraConfig is pasted into the server block
    // (locations for redirects, limit_rate, ...).
    explicit NginxServer(std::string root, std::string extraConfig = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when nginx could not be started (the reason is in ErrorLog()).
    bool Running() const { return m_running; }
    std::uint16_t Port() const { return m_port; }
    // The server's process group: the server and every worker it forked.
    pid_t ProcessGroup() const { return m_process.Pid(); }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(std::string_view path) const;
    std::string ErrorLog() const;
    // The requests served so far, one line each (nginx's combined format).
    std::string AccessLog() const;

    // Kills nginx with all its workers at once, as a crash would.
    void Kill();
    // Starts it again after Kill, on the same port when it is still free.
    bool Restart();

private:
    bool StartOnce();

    std::string m_root;
    std::string m_extra;
    std::string m_dir;  // private folder: config, pid, logs, temp
    std::string m_token;
    std::uint16_t m_port = 0;
    bool m_running = false;
    ServerProcess m_process;
};

}  // namespace kaldra::test
