#pragma once
// A debugging aid for scripts that drive the real window (`--status-log
// FILE`): every text the status line shows is appended to the file as one
// UTF-8 line, at the moment it is shown. Nothing is written without the
// option.

#include <QFile>
#include <QObject>
#include <QString>

namespace kaldra::gui {

class QtUpdateView;

class StatusLog : public QObject {
public:
    StatusLog(const QString& path, QtUpdateView& view, QObject* parent = nullptr);

    // False when the file could not be opened for appending.
    bool IsOpen() const { return m_file.isOpen(); }

private:
    void Append(const QString& text);

    QFile m_file;
};

}  // namespace kaldra::gui
