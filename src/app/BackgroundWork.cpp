/*
 * Starts the background work as tasks through RunTask, each with an empty completion callback, so
 * results reach the window only through what the work publishes itself: the probes write into the
 * LatencyTexts the form subscribes to.
 */
#include "app/BackgroundWork.h"

#include "dialogs/Tasks.h"
#include "net/LatencyProbe.h"
#include "scanner/ScannerModule.h"

namespace kaldra::gui {
namespace {

void StartScan(BackgroundWork* owner, const std::string& folder, ScannerUse mode) {
    // With the scanner files absent no task starts at all, in either mode.
    if (!ScannerFilesPresent(folder)) {
        return;
    }
    RunTask(
        owner,
        [folder, mode] {
            RunScannerModule(folder, mode);
            return true;
        },
        [](BackgroundWork&, bool) {});
}

}  // namespace

void BackgroundWork::StartLatencyProbes() {
    RunTask(
        this,
        [folder = m_programFolder, texts = &m_texts] {
            StartupProbes(folder, *texts).Wait();
            return true;
        },
        [](BackgroundWork&, bool) {});
}

void BackgroundWork::StartQuickScan() {
    StartScan(this, m_programFolder, ScannerUse::Startup);
}

void BackgroundWork::StartManualScan() {
    StartScan(this, m_programFolder, ScannerUse::Manual);
}

}  // namespace kaldra::gui
