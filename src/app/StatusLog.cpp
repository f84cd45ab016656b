#include "app/StatusLog.h"

#include <QFile>

#include "app/UpdateClient.h"

namespace kaldra::gui {

StatusLog::StatusLog(const QString& path, UpdateClient& client, QObject* parent)
    : QObject(parent),
      m_file(platform::File::Open(QFile::encodeName(path).toStdString(),
                                  platform::File::Mode::Append)) {
    if (!m_file) {
        return;
    }
    connect(&client, &UpdateClient::statusTextChanged, this, &StatusLog::Append);
}

void StatusLog::Append(const QString& text) {
    // One line a text, even for a text that holds a line break itself. One
    // write a line, straight to the file: a reader polls it while the
    // program runs.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = line.toUtf8() + '\n';
    m_file->Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace kaldra::gui
