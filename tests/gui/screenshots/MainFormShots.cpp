// The main form in its states, reached by feeding the view what the driver
// would report.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Shots.h"
#include "controls/WebPane.h"
#include "kit/MainFormRig.h"
#include "net/LatencyProbe.h"
#include "support/NginxServer.h"
#include "update/GameWatch.h"

namespace kaldra::gui::shots {
namespace {

using test::MainFormHost;

// A form after start-up: the probes answered, nothing to update.
std::unique_ptr<MainFormHost> Idle() {
    auto host = std::make_unique<MainFormHost>();
    host->state.latency.Set(kTelecomLine, "31ms");
    host->state.latency.Set(kNetcomLine, "48ms");
    host->client->SetStatusText("没有需要更新的文件。");
    host->client->SetFileProgress(100);
    host->client->SetOverallProgress(100);
    host->client->SetStartGameEnabled(true);
    // The label and the view's calls arrive as posted events.
    QCoreApplication::processEvents();
    return host;
}

void Finish(MainFormHost&) {
    QCoreApplication::processEvents();
}

// The maker's page as nginx serves it to the web pane, for the program's run.
std::string AdPageUrl() {
    static std::unique_ptr<::kaldra::test::NginxServer> server;
    if (!server) {
        const std::string root = ScratchFolder() + "/web";
        std::filesystem::create_directories(root);
        std::ofstream(root + "/ad.html")
            << "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
               "<body style=\"margin:0;font-family:sans-serif;background:#eef4fb\">"
               "<div style=\"background:#2b5d9c;color:#fff;padding:18px 24px;font-size:22px\">"
               "Kaldra 插件中心</div><div style=\"padding:16px "
               "24px;font-size:14px;line-height:1.8\">"
               "<b>本周推荐</b><br>背包整理 3.1：新增按类别排序<br>伤害统计 2.4：团队模式统计修正"
               "<br><span style=\"color:#c0392b\">服务器维护公告：周四 6:00-9:00</span></div>"
               "</body></html>";
        server = std::make_unique<::kaldra::test::NginxServer>(root);
    }
    return server->Url("/ad.html");
}

}  // namespace

std::unique_ptr<QWidget> IdleMainForm() {
    return Idle();
}

void AddMainFormShots(ShotList& shots) {
    shots.push_back({"mainform-idle", [] { return std::unique_ptr<QWidget>(Idle()); }, nullptr});
    shots.push_back({"mainform-running",
                     [] {
                         auto host = std::make_unique<MainFormHost>();
                         host->state.latency.Set(kTelecomLine, "31ms");
                         host->client->SetUpdateState(UpdateState::Running);
                         host->client->SetStartGameEnabled(false);
                         host->client->SetStatusText("正在下载更新：背包整理");
                         host->client->SetFileProgress(42);
                         host->client->SetOverallProgress(63);
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-waiting-for-game",
                     [] {
                         auto host = std::make_unique<MainFormHost>();
                         host->client->SetUpdateState(UpdateState::Busy);
                         host->client->SetStatusText(kStatusWaitingForGame);
                         host->client->SetWaitingForGame(true);
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-webpage",
                     [] {
                         auto host = std::make_unique<MainFormHost>(RemoteSettingsState::Read, "",
                                                                    AdPageUrl());
                         host->state.latency.Set(kTelecomLine, "31ms");
                         host->state.latency.Set(kNetcomLine, "48ms");
                         host->client->SetStatusText("没有需要更新的文件。");
                         host->client->SetStartGameEnabled(true);
                         // Drawn once the engine has loaded the page.
                         QEventLoop loop;
                         QObject::connect(host->form->findChild<WebPane*>(), &WebPane::pageShown,
                                          &loop, &QEventLoop::quit);
                         QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                         host->show();
                         loop.exec();
                         QTimer::singleShot(300, &loop, &QEventLoop::quit);
                         loop.exec();
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-finished",
                     [] {
                         auto host = Idle();
                         host->client->SetStatusText("已经更新成功7个文件！");
                         host->client->SetNotes(
                             "插件更新说明\r\n- 背包整理：新增按类别排序\r\n"
                             "- 伤害统计：修正团队模式下的统计错误\r\n- 公共库：性能改进\r\n");
                         host->client->ShowNotesInsteadOfWeb();
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-reduced",
                     [] {
                         auto host =
                             std::make_unique<MainFormHost>(RemoteSettingsState::Unavailable);
                         host->client->ShowReducedMode();
                         host->client->SetStatusText("插件更新失败。");
                         host->client->SetStartGameEnabled(true);
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-loggedin",
                     [] {
                         auto host = Idle();
                         host->form->SetLoggedIn(true);
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
}

}  // namespace kaldra::gui::shots
