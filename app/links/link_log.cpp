/*
 * Keeps one process-wide hook in a function-local static, first set to the application-log hook;
 * setLinkLog swaps it and returns the old one, and linkLog calls it unless it is empty.
 */
#include "links/link_log.h"

#include "core/log/log_service.h"

namespace kestova {

namespace {

LinkLogHook& currentHook() {
    static LinkLogHook hook = appLogLinkHook();
    return hook;
}

}  // namespace

LinkLogHook setLinkLog(LinkLogHook hook) {
    LinkLogHook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

void linkLog(const QString& message) {
    if (const auto& hook = currentHook()) hook(message);
}

LinkLogHook appLogLinkHook() {
    return [](const QString& message) { logger().warning(QStringLiteral("[Links] ") + message); };
}

}  // namespace kestova
