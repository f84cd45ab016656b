#pragma once
// Shared by the account tests: a program and game folder in a temp dir, a
// prompter that records what it was asked, and a scripted account server.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/AccountPlace.h"
#include "account/ConfigBackup.h"
#include "account/PostForm.h"
#include "config/AccountSession.h"
#include "config/InstallSettings.h"
#include "frontend/Prompter.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/LoopbackFormServer.h"
#include "update/UpdateLock.h"

namespace kaldra::test {

// The restore's folder lock as the front ends take it: the update lock.
inline FolderHolder UpdateLockHolder() {
    return [](const std::string& program, const std::string& game) {
        auto attempt = UpdateLock::TryAcquire(program, game);
        return FolderHold{std::move(attempt.lock), std::move(attempt.refusal)};
    };
}

struct PromptRecord {
    std::string caption;
    std::string text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
};

class RecordingPrompter : public Prompter {
public:
    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override {
        prompts.push_back({caption, text, buttons, icon});
        if (events != nullptr) {
            events->push_back("ask:" + text);
        }
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : answer;
    }
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&, bool&) override {
        return UnknownPluginsAnswer::Keep;
    }

    std::vector<PromptRecord> prompts;
    PromptAnswer answer = PromptAnswer::Yes;
    std::vector<std::string>* events = nullptr;  // shared, ordered log when set
};

// The account server of one test: answers every post with `reply` (an empty
// reply drops the connection).
class ScriptedAccountServer {
public:
    ScriptedAccountServer()
        : m_server([this](const RecordedRequest&) {
              std::lock_guard lock(m_mutex);
              if (m_drop) {
                  return std::string();
              }
              return LoopbackFormServer::Ok(m_reply);
          }) {}

    void Reply(std::string body) {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(body);
        m_drop = false;
    }
    void DropConnections() {
        std::lock_guard lock(m_mutex);
        m_drop = true;
    }
    std::vector<RecordedRequest> Requests() const { return m_server.Requests(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }

private:
    std::mutex m_mutex;
    std::string m_reply = "101";
    bool m_drop = false;
    LoopbackFormServer m_server;
};

inline constexpr const char* kTestPasswordKey = "VELMORAN";

// One client of the account server: where it works and its session.
struct AccountClient {
    AccountPlace place;
    AccountSession session;
};

class AccountFixture : public ::testing::Test {
protected:
    AccountFixture() {
        state.place.programFolder = dir / "program/";
        state.place.gameFolder = dir / "game";
        platform::CreateFolders(state.place.programFolder);
        platform::CreateFolders(state.place.gameFolder);
        dir.WriteFile("program/InstallSet.ini",
                      std::string("[Install]\r\nSavedPasswordKey=") + kTestPasswordKey + "\r\n");
        state.place.remote.slots["MYMACRO_BIZ_BUILD_DOMAIN"] = server.Host();
        state.place.remote.slots["URL_USER_LOGIN"] = "/user/login.php";
        state.place.remote.slots["URL_DATA_POST"] = "/user/data.php";
    }

    std::string GameSet() const { return dir.ReadFile("program/GameSet.ini"); }
    std::string UserData(std::string_view relative = {}) const {
        return relative.empty() ? dir / "game/userdata"
                                : dir / ("game/userdata/" + std::string(relative));
    }

    TempDir dir;
    ScriptedAccountServer server;
    AccountClient state;
    RecordingPrompter prompter;
};

// Splits a form body into its fields in order (values as sent).
inline std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        auto end = body.find('&', pos);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string field = body.substr(pos, end - pos);
        const auto eq = field.find('=');
        fields.emplace_back(field.substr(0, eq),
                            eq == std::string::npos ? "" : field.substr(eq + 1));
        pos = end + 1;
    }
    return fields;
}

}  // namespace kaldra::test
