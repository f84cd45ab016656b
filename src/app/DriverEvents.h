#pragma once
// The driver's reports as queued signals on the GUI thread.

#include <QObject>

#include "update/UpdateDriver.h"

namespace kaldra::gui {

class DriverEvents : public QObject, public DriverListener {
    Q_OBJECT
public:
    explicit DriverEvents(QObject* parent = nullptr);

    void OnBusyChanged(bool busy) override;
    void OnRunFinished(const RunReport& report) override;
    void OnLaunchFinished(LaunchOutcome outcome) override;

Q_SIGNALS:
    void busyChanged(bool busy);
    void runFinished(kaldra::RunOutcome outcome, int succeeded, int failed);
    void launchFinished(kaldra::LaunchOutcome outcome);
};

}  // namespace kaldra::gui
