#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace kestova {

// The crash reporting hook. This client records and sends nothing: the pending list stays empty.
class CrashReportingService {
public:
    struct PendingReport {
        QString message;
    };

    static CrashReportingService& instance();

    // Called after the remote-configuration platform started; nothing to prepare here.
    QCoro::Task<> prepare();
    // Empties the pending report list.
    void reset();
    // Reached by LogService.error(); deliberately records nothing.
    void recordError(const QString& message, const std::optional<QString>& error,
                     const QString& stackTrace);

    const std::vector<PendingReport>& pendingReports() const { return m_pending; }

private:
    std::vector<PendingReport> m_pending;
};

}  // namespace kestova
