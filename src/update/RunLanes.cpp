/*
 * Builds each lane's pair of download engines and funnels every lane's first-engine progress into
 * one shared bar. The constructor reuses the control's own pair for lane 0 and creates two engines
 * for each further lane. It configures all of them with the run's settings and one shared rate
 * limiter, registers the created ones with the control so a cancel reaches them, and attaches the
 * bar's per-lane sinks. StopProgress detaches the sinks, and the destructor readies the control's
 * pair for use after the run and unregisters the rest.
 */
#include "update/RunLanes.h"

namespace kaldra {

class LargestFileBar::LaneSink : public ProgressSink {
public:
    LaneSink(LargestFileBar& bar, int lane) : m_bar(bar), m_lane(lane) {}
    void OnDownloadProgress(const DownloadProgress& progress) override {
        m_bar.Report(m_lane, progress);
    }

private:
    LargestFileBar& m_bar;
    int m_lane;
};

LargestFileBar::LargestFileBar(UpdateView& view, RunControl& control, int lanes)
    : m_view(view), m_control(control), m_inFlight(static_cast<std::size_t>(lanes)) {
    for (int lane = 0; lane < lanes; ++lane) {
        m_sinks.push_back(std::make_unique<LaneSink>(*this, lane));
    }
}

void LargestFileBar::Finished(int lane) {
    std::lock_guard lock(m_mutex);
    // A slot reset to a zero total is skipped by the largest-file search, so a finished file stops
    // steering the bar.
    m_inFlight[static_cast<std::size_t>(lane)] = {};
}

void LargestFileBar::Report(int lane, const DownloadProgress& progress) {
    if (m_control.cancelRequested) {
        m_control.StopAllEngines();
        return;
    }
    // With no positive total there is nothing to compute a percentage from, so the report is
    // ignored.
    if (progress.totalSize <= 0) {
        return;
    }
    int percent = -1;
    {
        std::lock_guard lock(m_mutex);
        m_inFlight[static_cast<std::size_t>(lane)] = {
            static_cast<std::uint64_t>(progress.doneSize),
            static_cast<std::uint64_t>(progress.totalSize)};
        const Progress* largest = nullptr;
        for (const Progress& p : m_inFlight) {
            if (p.total > 0 && (largest == nullptr || p.total > largest->total)) {
                largest = &p;
            }
        }
        if (largest != nullptr) {
            // Example: lane 0 at 30 of 100 bytes and lane 1 at 50 of 400 bytes; the 400-byte file
            // is the largest, giving 50*100/400 = 12 percent.
            percent = static_cast<int>(largest->done * 100 / largest->total);
        }
    }
    // The view is called after the lock is released, so other lanes' reports never wait on it.
    if (percent >= 0) {
        m_view.SetFileProgress(percent);
    }
}

RunLanes::RunLanes(RunControl& control, int count, const RunSettings& settings, LargestFileBar& bar)
    : m_control(control), m_rateLimiter(std::uint64_t{settings.rateKiB} * 1024) {
    m_first.push_back(&control.primaryLoader);
    m_second.push_back(&control.secondaryLoader);
    std::vector<CHttpDownloader*> extra;
    // Lane 0 is the control's pair, so a count of 1 creates no engines and a count of 3 creates
    // four.
    for (int lane = 1; lane < count; ++lane) {
        m_owned.push_back(std::make_unique<CHttpDownloader>());
        m_first.push_back(m_owned.back().get());
        m_owned.push_back(std::make_unique<CHttpDownloader>());
        m_second.push_back(m_owned.back().get());
    }
    // The run flushes a plugin's files in one go before it records the
    // plugin's version, not each file as it lands.
    for (std::size_t i = 0; i < m_first.size(); ++i) {
        for (CHttpDownloader* engine : {m_first[i], m_second[i]}) {
            engine->SetPieceDelayMs(settings.pieceDelayMs);
            engine->SetLimits(settings.limits);
            engine->SetSyncEachFile(false);
            engine->SetKeepAlive(settings.keepAlive);
            engine->SetRateLimiter(&m_rateLimiter);
        }
    }
    for (const auto& engine : m_owned) {
        extra.push_back(engine.get());
    }
    m_control.AddEngines(extra);
    for (int lane = 0; lane < Count(); ++lane) {
        First(lane).SetNotify(&bar.SinkFor(lane), -1, -1, -1, true);
    }
    m_notifying = true;
}

void RunLanes::StopProgress() {
    if (!m_notifying) {
        return;
    }
    m_notifying = false;
    for (CHttpDownloader* engine : m_first) {
        engine->SetNotify(nullptr, -1, -1, -1, false);
    }
}

RunLanes::~RunLanes() {
    StopProgress();
    // The control's own pair serves other callers after the run.
    m_first.front()->SetSyncEachFile(true);
    m_second.front()->SetSyncEachFile(true);
    m_first.front()->SetRateLimiter(nullptr);
    m_second.front()->SetRateLimiter(nullptr);
    for (CHttpDownloader* engine : {m_first.front(), m_second.front()}) {
        engine->SetKeepAlive(false);
        engine->CloseConnection();
    }
    // This runs before m_owned's engines are destroyed, so the control never holds pointers to
    // freed engines.
    m_control.DropEngines();
}

}  // namespace kaldra
