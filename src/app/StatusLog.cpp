#include "app/StatusLog.h"

#include "app/QtUpdateView.h"

namespace kaldra::gui {

StatusLog::StatusLog(const QString& path, QtUpdateView& view, QObject* parent)
    : QObject(parent), m_file(path) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    connect(&view, &QtUpdateView::statusTextChanged, this, &StatusLog::Append);
}

void StatusLog::Append(const QString& text) {
    // One line a text, even for a text that holds a line break itself.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_file.write(line.toUtf8() + '\n');
    // A reader polls the file while the program runs.
    m_file.flush();
}

}  // namespace kaldra::gui
