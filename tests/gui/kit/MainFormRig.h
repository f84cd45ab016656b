#pragma once
// The main form with everything it stands on: state, a prompter whose
// windows answer from a script, and the update client with its driver
// thread. The host widget owns them, so a screenshot or a test drops the
// whole client with one delete; the form goes first, the client (whose
// driver uses the prompter) next.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/MainForm.h"
#include "app/QtPrompter.h"
#include "app/UpdateClient.h"
#include "update/ClientState.h"

namespace kaldra::gui::test {

// Answers every question the driver asks with a fixed answer and counts them.
struct AnsweringWindows {
    PromptAnswer answer = PromptAnswer::Ok;
    std::string lastText;
    int asked = 0;

    QtPrompter::Windows Make() {
        QtPrompter::Windows windows;
        windows.ask = [this](const QString&, const QString& text, PromptButtons, PromptIcon) {
            lastText = text.toStdString();
            ++asked;
            return answer;
        };
        windows.askUnknownPlugins = [this](std::vector<UnknownPluginRow>) {
            ++asked;
            return UnknownPluginsChoice{UnknownPluginsAnswer::Keep, false};
        };
        return windows;
    }
};

// An update client with nothing asked of it: for what it reports alone.
struct ClientHost {
    ClientState state;
    AnsweringWindows windows;
    QtPrompter prompter{state.gameFolder, windows.Make()};
    UpdateClient client{state, prompter};
};

class MainFormHost : public QWidget {
public:
    // remoteState: what the start-up fetch found.
    // programFolder: empty for a form that never runs the driver's work.
    explicit MainFormHost(RemoteSettingsState remoteState = RemoteSettingsState::Read,
                          const std::string& programFolder = "",
                          const std::string& adWeb = "http://127.0.0.1/ad.html",
                          MainFormLinks links = {QStringLiteral("http://127.0.0.1/"),
                                                 QStringLiteral("http://127.0.0.1/bbs/")}) {
        if (!programFolder.empty()) {
            state.programFolder = programFolder;
        }
        state.startup.remoteSettingsState = remoteState;
        if (remoteState == RemoteSettingsState::Read &&
            state.startup.remoteSettings.slots.empty()) {
            state.startup.remoteSettings.slots["AD_WEB"] = adWeb;
        }
        Build(links);
    }
    // For a state filled by the start-up fetch before the form exists;
    // fetcher: the driver's small files (null for the network).
    struct Prefilled {};
    MainFormHost(Prefilled, const std::string& programFolder,
                 const std::function<void(ClientState&)>& fill, SystemEffects hooks,
                 Fetcher* fetcher = nullptr)
        : m_fetcher(fetcher) {
        state.programFolder = programFolder;
        fill(state);
        m_hooks = std::move(hooks);
        Build({});
    }
    ~MainFormHost() override {
        delete form;
        form = nullptr;
        prompter.Shutdown();
        client.reset();
    }

    ClientState state;
    AnsweringWindows windows;
    QtPrompter prompter{state.gameFolder, windows.Make()};
    std::unique_ptr<UpdateClient> client;
    MainForm* form = nullptr;

    UpdateDriver& Driver() { return client->Driver(); }

private:
    void Build(const MainFormLinks& links) {
        client = std::make_unique<UpdateClient>(state, prompter, m_hooks, m_fetcher);
        form = new MainForm(state, *client, links, this);
        setFixedSize(form->size());
    }

    Fetcher* m_fetcher = nullptr;
    SystemEffects m_hooks = Quiet();
    static SystemEffects Quiet() {
        SystemEffects hooks;
        hooks.sleep = [](std::uint32_t) {};
        hooks.exitProcess = [](int) {};
        return hooks;
    }
};

}  // namespace kaldra::gui::test
