// The main form in its states, reached by feeding the view what the driver
// would report.
#include <QCoreApplication>

#include "Shots.h"
#include "kit/MainFormRig.h"
#include "net/LatencyProbe.h"

namespace kaldra::gui::shots {
namespace {

using test::MainFormHost;

// A form after start-up: the probes answered, nothing to update.
std::unique_ptr<MainFormHost> Idle() {
    // Each call builds a new host, so the shots that start from Idle() add their own changes on
    // top without sharing any state between them.
    auto host = std::make_unique<MainFormHost>();
    // Both latency lines get a value here, whereas the running shot sets only the telecom line.
    host->state.latency.Set(kTelecomLine, "31ms");
    host->state.latency.Set(kNetcomLine, "48ms");
    host->client->SetStatusText("没有需要更新的文件。");
    // Both bars are at 100 so the idle form shows finished progress next to the enabled start
    // button.
    host->client->SetFileProgress(100);
    host->client->SetOverallProgress(100);
    host->client->SetStartGameEnabled(true);
    // The label and the view's calls arrive as posted events.
    QCoreApplication::processEvents();
    return host;
}

// Like the last step of Idle(), this flushes the events queued by the setters, so the runner's
// show and grab see the final texts and bars.
void Finish(MainFormHost&) {
    QCoreApplication::processEvents();
}

}  // namespace

std::unique_ptr<QWidget> IdleMainForm() {
    // The returned host converts to a QWidget pointer, so MainFormHost derives from QWidget and
    // the frame can take it as its form.
    return Idle();
}

void AddMainFormShots(ShotList& shots) {
    // Every main form shot passes nullptr for the grab, so the runner grabs the whole window.
    shots.push_back({"mainform-idle", [] { return std::unique_ptr<QWidget>(Idle()); }, nullptr});
    shots.push_back({"mainform-running",
                     [] {
                         auto host = std::make_unique<MainFormHost>();
                         host->state.latency.Set(kTelecomLine, "31ms");
                         // The start button is disabled while the update runs, and the two bars
                         // differ (42 and 63), so each bar can be told apart in the picture.
                         host->client->SetUpdateState(UpdateState::Running);
                         host->client->SetStartGameEnabled(false);
                         host->client->SetStatusText("正在下载更新：背包整理");
                         host->client->SetFileProgress(42);
                         host->client->SetOverallProgress(63);
                         Finish(*host);
                         // release() hands the host to the returned pointer, typed as a QWidget,
                         // without deleting it.
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
    shots.push_back({"mainform-finished",
                     [] {
                         auto host = Idle();
                         host->client->SetStatusText("已经更新成功7个文件！");
                         // The notes use \r\n line ends; the next call shows this text in place of
                         // the web view.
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
                         // The host is built with remote settings unavailable, which is the state
                         // in which the form is put into reduced mode below.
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
                         // Only the logged-in flag differs from the idle shot.
                         host->form->SetLoggedIn(true);
                         Finish(*host);
                         return std::unique_ptr<QWidget>(host.release());
                     },
                     nullptr});
}

}  // namespace kaldra::gui::shots
