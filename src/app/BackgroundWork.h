#pragma once
// The start-up's background work beside the update: the two line latency
// probes and the scanner's quick scan, and the scanner command's scan. Each
// runs as a task on the shared pool, so the window never waits for ping or
// the scanner library; the application waits for the tasks at its end
// (every probe has a deadline).

#include <QObject>
#include <string>

#include "net/LatencyTexts.h"

namespace kaldra::gui {

class BackgroundWork : public QObject {
public:
    // texts: where the probes publish; it outlives the tasks (the
    // application waits for them before its state goes).
    BackgroundWork(std::string programFolder, LatencyTexts& texts, QObject* parent = nullptr)
        : QObject(parent), m_programFolder(std::move(programFolder)), m_texts(texts) {}

    // Both lines at once, by the net layer's start-up probes.
    void StartLatencyProbes();
    // The scanner library's start-up scan, when its files are present.
    void StartQuickScan();
    // The scanner command with the scanner present: the manual scan.
    void StartManualScan();

private:
    const std::string m_programFolder;
    LatencyTexts& m_texts;
};

}  // namespace kaldra::gui
