// The smaller dialogs in their states: server selection, unknown plugins,
// login, the backup's question and wait window, the scanner offer, the
// notices and the about box.

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Shots.h"
#include "account/AccountTexts.h"
#include "app/QtPrompter.h"
#include "app/UndoCommands.h"
#include "config/ClientBuild.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/BackupWaitDialog.h"
#include "dialogs/CannotUpdateNotice.h"
#include "dialogs/ExitConfirmDialog.h"
#include "dialogs/LoginDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/RestoreAddonsDialog.h"
#include "dialogs/ScannerLicenceDialog.h"
#include "dialogs/ScannerPackageDialog.h"
#include "dialogs/ServerSelectionDialog.h"
#include "dialogs/UnknownPluginsDialog.h"
#include "dialogs/VerifyResultDialog.h"
#include "net/DownloadProgress.h"
#include "platform/TextCodec.h"
#include "update/ClientState.h"
#include "update/GameLaunch.h"
#include "update/MainFormController.h"

namespace kaldra::gui::shots {
namespace {

// One state object for the windows that need one; never used for a request.
ClientState& ShotState() {
    // Built once on first use; later calls find programFolder set and return the same object.
    static ClientState state;
    if (state.programFolder.empty()) {
        state.programFolder = ScratchFolder();
        // The slot gets a loopback address, so any link built from it points at the local machine.
        state.startup.remoteSettings.slots["URL_USER_REGISTER"] = "http://127.0.0.1/register";
    }
    return state;
}

// The application's one prompter, as the dialogs get it.
QtPrompter& ShotPrompter() {
    // Created after ShotState, on the same state's game folder, and shared by every shot that
    // needs a prompter.
    static QtPrompter prompter(ShotState().gameFolder);
    return prompter;
}

std::unique_ptr<ServerSelectionDialog> ServerDialog() {
    // A default probe; the "probing" shot shows the dialog before any latency is reported.
    return std::make_unique<ServerSelectionDialog>(ScratchFolder(), LineProbe{});
}

std::unique_ptr<UnknownPluginsDialog> UnknownDialog() {
    UnknownPluginsModel model;
    // A non-ASCII name and a zero count are included so the rows show both cases.
    model.plugins = {{QStringLiteral("OldBagsClassic"), 42},
                     {QStringLiteral("地图坐标助手"), 7},
                     {QStringLiteral("DamageMeterLite"), 0}};
    return std::make_unique<UnknownPluginsDialog>(std::move(model));
}

std::unique_ptr<LoginDialog> Login() {
    // Default model and opener: an empty form with no stored account.
    return std::make_unique<LoginDialog>(AccountWorkOf(ShotState(), ShotPrompter()), LoginModel{},
                                         UrlOpener{});
}

void TypeLogin(LoginDialog& dialog) {
    // Sets the fields directly with setText, so no key events are sent.
    dialog.findChild<QLineEdit*>(QStringLiteral("userLineEdit"))
        ->setText(QStringLiteral("player2026"));
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"))
        ->setText(QStringLiteral("secret"));
}

// Lines end in CRLF, as ShowLicence receives them.
const char* kLicence =
    "Morvik贝壳木马专杀 用户许可协议\r\n\r\n"
    "一、本软件由其开发商提供，用于检测并清除游戏插件目录中的木马程序。\r\n"
    "二、使用本软件即表示您同意本协议的全部条款。\r\n"
    "三、本软件可能会上报未知文件的特征信息，用于改进检测能力；您可以在设置中关闭此功能。\r\n"
    "四、开发商对因使用本软件造成的任何间接损失不承担责任。\r\n";

}  // namespace

// Each entry pairs a shot name with a factory that builds the window; the factory runs only when
// the shot is taken.
void AddDialogShots(ShotList& shots) {
    shots.push_back({"server-selection-probing", [] { return ServerDialog(); }, {}});
    shots.push_back({"server-selection-measured",
                     [] {
                         auto dialog = ServerDialog();
                         // Rows 0 and 1 get measured times; any other row keeps its probing state.
                         dialog->ShowLatency(0, "35ms");
                         dialog->ShowLatency(1, "120ms");
                         return dialog;
                     },
                     {}});

    shots.push_back(
        {"restore-addons",
         [] {
             RestoreAddonsModel model;
             // Only the first addon is marked true, so both marked and unmarked rows appear.
             model.addons = {
                 {QStringLiteral("OldBagsClassic"), 42, QStringLiteral("2026-12-13 15:40"), true},
                 {QStringLiteral("地图坐标助手"), 7, QStringLiteral("2026-12-12 09:03"), false},
                 {QStringLiteral("DamageMeterLite"), 0, QStringLiteral("2026-11-30 21:17"), false}};
             return std::make_unique<RestoreAddonsDialog>(std::move(model));
         },
         {}});
    shots.push_back(
        {"undo-update-confirm",
         []() -> std::unique_ptr<QWidget> {
             RollbackReport plan;
             plan.summary.started = 1797176160;
             // Two version entries, the second with an empty first version field.
             plan.summary.versions = {{"MorvikBag", "103", "104"}, {"MorvikMeter", "", "210"}};
             plan.movedBack = {"interface/OldBagsClassic"};
             std::vector<PluginInfo> catalogue(1);
             catalogue[0].folder = "MorvikBag";
             // Catalogue names are kept as GBK bytes, so the UTF-8 literal is converted before
             // UndoQuestionText reads it.
             catalogue[0].name = platform::Utf8ToGbk("背包整理");
             return MakeMessageBox(nullptr, QStringLiteral("撤销上次更新"),
                                   UndoQuestionText(plan, catalogue), PromptButtons::YesNo,
                                   PromptIcon::Question);
         },
         {}});
    shots.push_back({"unknown-plugins-collapsed", [] { return UnknownDialog(); }, {}});
    shots.push_back({"unknown-plugins-details",
                     [] {
                         auto dialog = UnknownDialog();
                         // Clicked before the shot, so the dialog is captured with its details
                         // open.
                         dialog->findChild<QPushButton*>(QStringLiteral("detailsButton"))->click();
                         return dialog;
                     },
                     {}});
    shots.push_back({"unknown-plugins-yes-typed",
                     [] {
                         auto dialog = UnknownDialog();
                         // The confirmation field already holds the typed answer.
                         dialog->findChild<QLineEdit*>(QStringLiteral("confirmLineEdit"))
                             ->setText(QStringLiteral("YES"));
                         return dialog;
                     },
                     {}});

    shots.push_back({"verify-result-intact",
                     [] {
                         VerifyResultModel model;
                         // Each plugin has three empty file lists, which is the intact case; the
                         // next shot fills one entry into each list.
                         model.plugins = {{QStringLiteral("背包整理"), {}, {}, {}},
                                          {QStringLiteral("伤害统计"), {}, {}, {}}};
                         return std::make_unique<VerifyResultDialog>(std::move(model));
                     },
                     {}});
    shots.push_back({"verify-result-differs",
                     [] {
                         VerifyResultModel model;
                         model.plugins = {{QStringLiteral("背包整理"),
                                           {QStringLiteral("MorvikBag/bag.lua")},
                                           {QStringLiteral("MorvikBag/skin/frame.tga")},
                                           {QStringLiteral("MorvikBag/mine.txt")}},
                                          {QStringLiteral("伤害统计"), {}, {}, {}}};
                         return std::make_unique<VerifyResultDialog>(std::move(model));
                     },
                     {}});
    shots.push_back({"verify-result-refused",
                     [] {
                         VerifyResultModel model;
                         // Only the failure text is set, with no plugin rows.
                         model.failure = QStringLiteral(
                             "服务器的文件清单已于2026-12-20T15:20:21Z过期，可能是过时的镜像，"
                             "本次不更新");
                         return std::make_unique<VerifyResultDialog>(std::move(model));
                     },
                     {}});

    shots.push_back({"login-empty", [] { return Login(); }, {}});
    shots.push_back({"login-busy",
                     [] {
                         auto dialog = Login();
                         TypeLogin(*dialog);
                         // Shown as busy with its own busy text, after the fields were filled.
                         dialog->ShowState(LoginState::Busy, LoginDialog::BusyText());
                         return dialog;
                     },
                     {}});
    shots.push_back({"login-failed",
                     [] {
                         auto dialog = Login();
                         TypeLogin(*dialog);
                         // As the attempt's end shows it, just before it closes.
                         dialog->ShowState(LoginState::Failed,
                                           QString::fromUtf8(kWrongPasswordText));
                         return dialog;
                     },
                     {}});

    shots.push_back({"backup-wait",
                     [] {
                         // The same dialog for both directions; only the direction argument
                         // differs between the two shots.
                         return std::make_unique<BackupWaitDialog>(
                             AccountWorkOf(ShotState(), ShotPrompter()), BackupDirection::Upload);
                     },
                     {}});
    shots.push_back({"backup-download-wait",
                     [] {
                         return std::make_unique<BackupWaitDialog>(
                             AccountWorkOf(ShotState(), ShotPrompter()), BackupDirection::Download);
                     },
                     {}});
    shots.push_back({"backup-download-confirm",
                     []() -> std::unique_ptr<QWidget> {
                         return MakeMessageBox(nullptr, QString::fromUtf8(kDownloadCaption),
                                               QString::fromUtf8(kReplaceQuestion),
                                               PromptButtons::YesNo, PromptIcon::Warning);
                     },
                     {}});

    // The start-game hand-over: what a missing or failing launcher says
    // (the settings dialog follows the first), and the cleanup's question
    // with its empty caption.
    struct Box {
        const char* name;
        const char* caption;
        const char* text;
        PromptButtons buttons;
        PromptIcon icon;
    };
    // Static, because each factory below keeps a reference to its entry and runs after this
    // function returns.
    static const Box boxes[] = {
        {"launch-missing-launcher", kClientTitle, kLauncherMissingText, PromptButtons::Ok,
         PromptIcon::Error},
        {"launch-failed", kClientTitle, kLaunchFailedText, PromptButtons::Ok, PromptIcon::Error},
        {"launch-needs-wine", kClientTitle, kLaunchNeedsWineText, PromptButtons::Ok,
         PromptIcon::Error},
        {"cleanup-question", "", kCleanupQuestion, PromptButtons::OkCancel, PromptIcon::Warning},
    };
    for (const Box& box : boxes) {
        shots.push_back({box.name,
                         [&box]() -> std::unique_ptr<QWidget> {
                             return MakeMessageBox(nullptr, QString::fromUtf8(box.caption),
                                                   QString::fromUtf8(box.text), box.buttons,
                                                   box.icon);
                         },
                         {}});
    }

    shots.push_back({"scanner-offer-licence",
                     [] {
                         // An empty fetch; the licence text is pushed in directly instead of being
                         // downloaded.
                         auto dialog = std::make_unique<ScannerLicenceDialog>(LicenceFetch{});
                         dialog->ShowLicence(QString::fromUtf8(kLicence));
                         return dialog;
                     },
                     {}});
    shots.push_back({"scanner-offer-downloading",
                     [] {
                         auto dialog = std::make_unique<ScannerPackageDialog>(PackageFetch{});
                         DownloadProgress progress;
                         // 3 MiB plus 512 KiB is 3670016 bytes; 1400 KiB done is 1433600 bytes,
                         // about 39 percent.
                         progress.totalSize = 3 * 1024 * 1024 + 512 * 1024;
                         progress.doneSize = 1400 * 1024;
                         dialog->ShowProgress(progress);
                         return dialog;
                     },
                     {}});

    shots.push_back({"notice-cannot-update",
                     [] {
                         // A loopback feedback address and a fixed number string fill the notice.
                         return std::make_unique<CannotUpdateNotice>(
                             CannotUpdateModel{QStringLiteral("http://127.0.0.1/feedback"),
                                               QStringLiteral("123456789")},
                             UrlOpener{});
                     },
                     {}});
    shots.push_back(
        {"exit-confirm", [] { return std::make_unique<ExitConfirmDialog>(ScratchFolder()); }, {}});
    shots.push_back({"about",
                     [] {
                         return std::make_unique<AboutDialog>(
                             AboutModel{QStringLiteral("http://127.0.0.1/")}, UrlOpener{});
                     },
                     {}});
}

}  // namespace kaldra::gui::shots
