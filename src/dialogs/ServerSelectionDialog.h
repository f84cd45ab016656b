#pragma once
// The first start's choice of download line (telecom or netcom), with the
// latency of each line measured in the background and shown beside it.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QRadioButton;
class QPushButton;

namespace kaldra::gui {

struct ServerSelectionModel {
    int line = 0;  // 0 telecom, 1 netcom
};

// One probe of a line: the latency text as the probe gives it ("30ms"), ""
// when it could not run. Called on a worker thread, lines one after the other.
using LineProbe = std::function<std::string(int line)>;

// The probe of the installation: ping against the dialog's address of the line.
LineProbe DefaultLineProbe(const std::string& programFolder);

class ServerSelectionDialog : public QDialog {
    Q_OBJECT
public:
    ServerSelectionDialog(std::string programFolder, LineProbe probe, QWidget* parent = nullptr);

    // Starts the probes; the dialog stays usable while they run.
    void StartProbes();
    ServerSelectionModel Model() const;

    // A probe's result, on the GUI thread.
    void ShowLatency(int line, const std::string& latency);

    void accept() override;
    void done(int result) override;

private:
    void ProbeLine(int line);

    std::string m_programFolder;
    LineProbe m_probe;
    // Once set, no further line is probed and no result shown.
    bool m_closed = false;
    QRadioButton* m_telecom = nullptr;
    QRadioButton* m_netcom = nullptr;
    QLabel* m_telecomLatency = nullptr;
    QLabel* m_netcomLatency = nullptr;
};

struct ServerChoice {
    bool accepted = false;  // false: cancelled or closed, nothing written
    int line = 0;
};

// Runs the dialog modally; on OK the line is written to Update/Server.
// probe defaults to DefaultLineProbe.
ServerChoice RunServerSelectionDialog(QWidget* parent, const std::string& programFolder,
                                      LineProbe probe = {});

}  // namespace kaldra::gui
