#pragma once
// The download lanes of a run: each lane's pair of engines (first address,
// second address), and the per-file bar they feed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "frontend/UpdateView.h"
#include "net/CHttpDownloader.h"
#include "net/ProgressSink.h"
#include "update/RunControl.h"
#include "update/RunSettings.h"

namespace kaldra {

// Per-file progress of every lane's first engine, on the downloading
// threads: the bar follows the largest file in flight, so it never jumps
// between files of different sizes. A piece that arrives after a cancel
// stops the engines again: an engine forgets a stop that came just before its
// download began, and the file would otherwise run to its end.
class LargestFileBar {
public:
    LargestFileBar(UpdateView& view, RunControl& control, int lanes);
    ProgressSink& SinkFor(int lane) { return *m_sinks[static_cast<std::size_t>(lane)]; }
    // The lane's file ended: it no longer counts as in flight.
    void Finished(int lane);

private:
    struct Progress {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    class LaneSink;

    void Report(int lane, const DownloadProgress& progress);

    UpdateView& m_view;
    RunControl& m_control;
    std::mutex m_mutex;
    std::vector<Progress> m_inFlight;
    std::vector<std::unique_ptr<ProgressSink>> m_sinks;
};

// The engines of the lanes. Lane 0 uses the control's own pair; the others
// are made for the run and known to the control while it lasts, so a cancel
// stops them too. Every engine is set up with the run's settings, and the
// first engine of every lane reports to the bar while the lanes live.
class RunLanes {
public:
    RunLanes(RunControl& control, int count, const RunSettings& settings, LargestFileBar& bar);
    ~RunLanes();
    RunLanes(const RunLanes&) = delete;
    RunLanes& operator=(const RunLanes&) = delete;

    int Count() const { return static_cast<int>(m_first.size()); }
    CHttpDownloader& First(int lane) { return *m_first[static_cast<std::size_t>(lane)]; }
    CHttpDownloader& Second(int lane) { return *m_second[static_cast<std::size_t>(lane)]; }
    // Progress stops reaching the bar before the run's end shows full bars.
    void StopProgress();

private:
    RunControl& m_control;
    std::vector<std::unique_ptr<CHttpDownloader>> m_owned;
    std::vector<CHttpDownloader*> m_first;
    std::vector<CHttpDownloader*> m_second;
    bool m_notifying = false;
};

}  // namespace kaldra
