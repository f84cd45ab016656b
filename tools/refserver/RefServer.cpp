#include "refserver/RefServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "refserver/AccountForms.h"
#include "refserver/AccountPaths.h"
#include "refserver/BoundedServer.h"
#include "refserver/ConnectionQueue.h"
#include "refserver/TreeFiles.h"
#include "support/Md5.h"

namespace kaldra::refserver {
namespace {

constexpr const char* kRegisterForm =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>创建账号</title></head><body>"
    "<h1>创建Morvik账号</h1>"
    "<form method=\"post\">"
    "<p>用户名：<input name=\"user\"></p>"
    "<p>密  码：<input name=\"password\" type=\"password\"></p>"
    "<p><button type=\"submit\">创建账号</button></p>"
    "</form></body></html>";

std::string Page(std::string_view text) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>创建账号</title></head>"
           "<body><p>" +
           std::string(text) + "</p></body></html>";
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.size() <= 19 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// Every body is bounded before a byte of it is read: the packaged library's
// payload limit covers only bodies with a Content-Length, and reads a
// chunked body, or one without a length, into memory whatever its size. So
// the data form counts what it reads, the small forms must state a length
// within their limit, and nothing else may bring a body at all. 0 when the
// request may go on, else the status that refuses it.
int BodyRefusal(const httplib::Request& req, std::size_t dataLimit) {
    const bool coded = req.has_header("Transfer-Encoding");
    const bool hasLength = req.has_header("Content-Length");
    const std::string lengthText = req.get_header_value("Content-Length");
    if (hasLength && !IsDigits(lengthText)) {
        return 400;
    }
    const std::uint64_t length = hasLength ? std::stoull(lengthText) : 0;
    const bool post = req.method == "POST";
    if (post && req.path == kDataPath) {
        return length > dataLimit ? 413 : 0;
    }
    if (post && (req.path == kLoginPath || req.path == kRegisterPath)) {
        if (coded || !hasLength) {
            return 411;
        }
        return length > kFormBodyLimit ? 413 : 0;
    }
    if (post) {
        return 404;
    }
    if (req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE" ||
        req.method == "PRI") {
        return 405;
    }
    // A body where none belongs would be read as the next request.
    return coded || length > 0 ? 400 : 0;
}

void ServeFile(const std::string& root, const httplib::Request& req, httplib::Response& res) {
    // We answer ranges ourselves: the library would slice an unsatisfiable
    // range into garbage instead of answering 416.
    const_cast<httplib::Request&>(req).ranges.clear();
    const auto file = ResolveTreeFile(root, req.path);
    if (!file) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    const auto size = platform::FileSize(*file);
    const auto mtime = platform::FileModTime(*file);
    if (!size || !mtime) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    res.set_header("Last-Modified", HttpDate(*mtime));
    res.set_header("Accept-Ranges", "bytes");
    if (req.has_header("If-Modified-Since") && !req.has_header("Range")) {
        const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
        if (since && *mtime <= *since) {
            res.status = 304;
            return;
        }
    }
    const ByteRange range = ChooseRange(req.get_header_value("Range"), *size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(*size));
        res.set_content("Range Not Satisfiable", "text/plain");
        return;
    }
    if (range.kind == ByteRange::Kind::Part) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                            std::to_string(range.first + range.length - 1) + "/" +
                                            std::to_string(*size));
    } else {
        res.status = 200;
    }
    const std::string path = *file;
    const std::uint64_t first = range.first;
    res.set_content_provider(
        static_cast<std::size_t>(range.length), ContentTypeFor(path),
        [path, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(first + offset));
            char buffer[16384];
            while (length > 0 && in) {
                const std::size_t want = std::min(length, sizeof buffer);
                in.read(buffer, static_cast<std::streamsize>(want));
                const auto got = static_cast<std::size_t>(in.gcount());
                if (got == 0 || !sink.write(buffer, got)) {
                    return false;
                }
                length -= got;
            }
            return length == 0;
        });
}

}  // namespace

RefServer::RefServer(RefServerOptions options) : m_options(std::move(options)) {}

RefServer::~RefServer() {
    Stop();
}

bool RefServer::Start(std::string* error) {
    if (!platform::IsFolder(m_options.root)) {
        if (error) {
            *error = "the tree folder does not exist: " + m_options.root;
        }
        return false;
    }
    // Password hashes and the players' backups: the operator's alone.
    if (m_options.database != ":memory:" && !platform::MakeOwnerOnly(m_options.database)) {
        if (error) {
            *error = "cannot make the account database readable by its owner alone: " +
                     m_options.database;
        }
        return false;
    }
    m_store = AccountStore::Open(m_options.database, error);
    if (!m_store) {
        return false;
    }
    m_store->SetMaxConcurrentChecks(m_options.maxConcurrentChecks);
    m_throttle = std::make_unique<LoginThrottle>(m_options.limits);
    m_server = std::make_unique<BoundedServer>(
        ConnectionLimits{m_options.headerTimeoutMs, ConnectionLimits{}.maxHeaderBytes});
    const std::size_t maxConnections = m_options.maxConnections;
    BoundedServer* server = m_server.get();
    // Every thread taken: the connections that waited longest for a request
    // make room for the new ones.
    m_server->new_task_queue = [maxConnections, server] {
        return new ConnectionQueue(maxConnections, [server](std::size_t waiting) {
            server->Watch().CloseLongestWaiting(waiting);
        });
    };
    m_server->set_read_timeout(std::chrono::milliseconds(m_options.readTimeoutMs));
    m_server->set_write_timeout(std::chrono::milliseconds(m_options.readTimeoutMs));
    m_server->set_keep_alive_timeout(m_options.keepAliveSeconds);
    // Hex doubles the archive; leave room for the other fields.
    m_server->set_payload_max_length(m_options.backupLimit * 2 + 64 * 1024);
    InstallHandlers();
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.bindAddress);
    } else {
        m_port =
            m_server->bind_to_port(m_options.bindAddress, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0) {
        if (error) {
            *error =
                "cannot listen on " + m_options.bindAddress + ":" + std::to_string(m_options.port);
        }
        m_server.reset();
        return false;
    }
    m_listenerEnded = false;
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenerEnded = true;
    });
    // A stop before the accept loop runs would be lost; wait for it to run.
    while (!m_server->is_running() && !m_listenerEnded) {
        std::this_thread::yield();
    }
    return true;
}

void RefServer::InstallHandlers() {
    BoundedServer& server = *m_server;
    const std::size_t limit = m_options.backupLimit;
    const std::size_t dataLimit = m_options.backupLimit * 2 + 64 * 1024;
    server.set_pre_routing_handler(
        [dataLimit](const httplib::Request& req, httplib::Response& res) {
            BoundedServer::HeadersRead();
            const int refusal = BodyRefusal(req, dataLimit);
            if (refusal == 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // The body is never read: the connection ends with this answer.
            res.status = refusal;
            res.set_header("Connection", "close");
            res.set_content("Refused", "text/plain");
            BoundedServer::CloseAfterThisAnswer();
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Post(std::string(kLoginPath),
                [this](const httplib::Request& req, httplib::Response& res) {
                    res.set_content(AnswerLogin(*m_store, *m_throttle, req.remote_addr, req.body),
                                    "text/plain");
                });
    // Read through a content reader: the packaged httplib refuses a form body
    // above 8 KiB (413) before a plain handler runs, and a backup is far
    // larger. The reader counts: a chunked body gets no further than a body
    // with a length.
    server.Post(std::string(kDataPath), [this, limit, dataLimit](
                                            const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& read) {
        std::string body;
        bool tooLarge = false;
        const bool complete = read([&](const char* data, std::size_t size) {
            if (size > dataLimit - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (tooLarge || !complete) {
            res.status = tooLarge ? 413 : 400;
            res.set_header("Connection", "close");
            res.set_content(tooLarge ? "Payload Too Large" : "Bad Request", "text/plain");
            BoundedServer::CloseAfterThisAnswer();
            return;
        }
        res.set_content(AnswerData(*m_store, *m_throttle, req.remote_addr, body, limit),
                        "text/plain");
    });
    server.Get(std::string(kRegisterPath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kRegisterForm, "text/html; charset=utf-8");
    });
    server.Post(std::string(kRegisterPath),
                [this](const httplib::Request& req, httplib::Response& res) {
                    // The browser sends UTF-8; the client will send the name in GBK.
                    const std::string user = req.get_param_value("user");
                    const std::string password = req.get_param_value("password");
                    const auto gbk = platform::TryUtf8ToGbk(user);
                    std::string text;
                    if (user.empty() || password.empty()) {
                        text = "用户名和密码不能为空。";
                    } else if (!gbk) {
                        text = "用户名含有无法使用的字符。";
                    } else if (!m_throttle->MayRegister(req.remote_addr)) {
                        text = "注册太频繁，请稍后再试。";
                    } else {
                        switch (m_store->AddAccount(*gbk, Md5Hex(password))) {
                            case AccountStore::AddResult::Added:
                                text = "账号已创建，请回到客户端登录。";
                                break;
                            case AccountStore::AddResult::Exists:
                                text = "该用户名已被使用。";
                                break;
                            case AccountStore::AddResult::Failed:
                                text = "账号无法创建，请稍后再试。";
                                break;
                        }
                    }
                    res.set_content(Page(text), "text/html; charset=utf-8");
                });
    const std::string root = m_options.root;
    server.Get(R"(/.*)", [root](const httplib::Request& req, httplib::Response& res) {
        ServeFile(root, req, res);
    });
    if (m_options.accessLog) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "refserver: %s %s %d\n", req.method.c_str(), req.path.c_str(),
                         res.status);
        });
    }
}

void RefServer::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void RefServer::Stop() {
    if (m_server) {
        m_server->stop();
        // Kept-alive and slow connections end now, not at their timeouts.
        m_server->Watch().CloseAll();
    }
    Wait();
}

std::size_t RefServer::OpenConnections() {
    return m_server ? m_server->Watch().Count() : 0;
}

}  // namespace kaldra::refserver
