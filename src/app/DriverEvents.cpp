/*
 * Relays the driver's listener calls from whatever thread the driver uses by posting each signal
 * emission as a queued call on this object, so connected slots run on its thread.
 */
#include "app/DriverEvents.h"

#include <QMetaObject>

namespace kaldra::gui {

DriverEvents::DriverEvents(QObject* parent) : QObject(parent) {}

void DriverEvents::OnBusyChanged(bool busy) {
    QMetaObject::invokeMethod(
        this, [this, busy] { Q_EMIT busyChanged(busy); }, Qt::QueuedConnection);
}

void DriverEvents::OnRunFinished(const RunReport& report) {
    // The lambda captures its own copy of the report; only the outcome and the two counts reach
    // the signal.
    QMetaObject::invokeMethod(
        this,
        [this, report] { Q_EMIT runFinished(report.outcome, report.succeeded, report.failed); },
        Qt::QueuedConnection);
}

void DriverEvents::OnLaunchFinished(LaunchOutcome outcome) {
    QMetaObject::invokeMethod(
        this, [this, outcome] { Q_EMIT launchFinished(outcome); }, Qt::QueuedConnection);
}

}  // namespace kaldra::gui
