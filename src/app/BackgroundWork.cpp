#include "app/BackgroundWork.h"

#include "net/LatencyProbe.h"
#include "scanner/ScannerModule.h"

namespace kaldra::gui {

BackgroundWork::~BackgroundWork() {
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void BackgroundWork::StartLatencyProbes() {
    for (const int line : {kTelecomLine, kNetcomLine}) {
        const std::string address = StartupProbeAddress(m_state.programFolder, line);
        m_threads.emplace_back([this, line, address] {
            std::string text;
            if (ProbeLatency(address, text)) {
                m_state.latency.Set(line, text);
            }
        });
    }
}

void BackgroundWork::StartQuickScan() {
    StartScan(ScannerUse::Startup);
}

void BackgroundWork::StartManualScan() {
    StartScan(ScannerUse::Manual);
}

void BackgroundWork::StartScan(ScannerUse mode) {
    const std::string folder = m_state.programFolder;
    if (!ScannerFilesPresent(folder)) {
        return;
    }
    m_threads.emplace_back([folder, mode] { RunScannerModule(folder, mode); });
}

}  // namespace kaldra::gui
