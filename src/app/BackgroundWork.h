#pragma once
// The start-up's background work beside the update: the two line latency
// probes and the scanner's quick scan. Each runs on a thread of its own so
// the window never waits for ping or the scanner library; the threads are
// joined when the object goes (every probe has a deadline).

#include <thread>
#include <vector>

#include "scanner/ScannerModule.h"
#include "update/ClientState.h"

namespace kaldra::gui {

class BackgroundWork {
public:
    explicit BackgroundWork(ClientState& state) : m_state(state) {}
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Telecom line first, then netcom; each publishes its text into the
    // state when it has one.
    void StartLatencyProbes();
    // The scanner library's start-up scan, when its files are present.
    void StartQuickScan();
    // The scanner command with the scanner present: the manual scan.
    void StartManualScan();

private:
    void StartScan(ScannerUse mode);

    ClientState& m_state;
    std::vector<std::thread> m_threads;
};

}  // namespace kaldra::gui
