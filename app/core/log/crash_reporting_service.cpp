/*
 * Holds the process-wide crash reporting singleton: prepare() finishes at once, recordError()
 * keeps nothing, and reset() empties a pending list that nothing here fills.
 */
#include "core/log/crash_reporting_service.h"

namespace kestova {

CrashReportingService& CrashReportingService::instance() {
    static CrashReportingService service;
    return service;
}

QCoro::Task<> CrashReportingService::prepare() {
    co_return;
}

void CrashReportingService::reset() {
    m_pending.clear();
}

void CrashReportingService::recordError(const QString&, const std::optional<QString>&,
                                        const QString&) {}

}  // namespace kestova
