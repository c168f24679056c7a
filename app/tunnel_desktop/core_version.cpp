/*
 * Reads the core version text through a source function and keeps the first three dot-separated
 * numbers found in it. A found version is cached, so later reads return it without calling the
 * source again. A text with no match, or a source that throws, is logged and answered with no
 * value, and nothing is cached.
 */
#include "tunnel_desktop/core_version.h"

#include <QRegularExpression>

#include "core/build_settings.h"
#include "core/log/log_service.h"

namespace kestova {

CoreVersion::CoreVersion(std::function<QString()> source) : m_source(std::move(source)) {}

QCoro::Task<std::optional<QString>> CoreVersion::get() {
    // A function-local static, so every call to get shares one instance and one cache for the rest
    // of the process.
    static CoreVersion process{[] { return settings::coreVersionText(); }};
    co_return co_await process.read();
}

QCoro::Task<std::optional<QString>> CoreVersion::read() {
    // Always a copy: QCoro hands a co_returned non-const lvalue on by moving from it.
    using Answer = std::optional<QString>;
    if (m_found) co_return Answer(m_found);
    try {
        const QString text = m_source();
        // Only the first match is kept: "core 1.8.24-beta" gives "1.8.24".
        static const QRegularExpression pattern(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+"));
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch()) {
            logger().warning(QStringLiteral("[Core] unreadable core version \"%1\"").arg(text));
            co_return std::nullopt;
        }
        m_found = match.captured(0);
    } catch (const std::exception& error) {
        logger().warning(QStringLiteral("[Core] core version unavailable"), errorText(error));
    } catch (...) {
        logger().warning(QStringLiteral("[Core] core version unavailable"),
                         errorText(std::current_exception()));
    }
    co_return Answer(m_found);
}

}  // namespace kestova
