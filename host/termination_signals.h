#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestova::host {

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the event loop. They are how a Linux
// session asks its programs to end (logout, "systemctl --user stop", a terminal closing,
// Ctrl+C), and the program then closes as if its window were closed. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kestova::host
