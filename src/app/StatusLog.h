#pragma once
// A debugging aid for scripts that drive the real window (`--status-log
// FILE`): every text the status line shows is appended to the file as one
// UTF-8 line, at the moment it is shown. Nothing is written without the
// option. The file is opened like every file the client writes: never
// through a link planted at its name, and only when it is a regular file (a
// FIFO there would hold the window client before it starts).

#include <QObject>
#include <QString>
#include <optional>

#include "platform/File.h"

namespace kaldra::gui {

class UpdateClient;

class StatusLog : public QObject {
public:
    StatusLog(const QString& path, UpdateClient& client, QObject* parent = nullptr);

    // False when the file could not be opened for appending.
    bool IsOpen() const { return m_file.has_value(); }

private:
    void Append(const QString& text);

    std::optional<platform::File> m_file;
};

}  // namespace kaldra::gui
