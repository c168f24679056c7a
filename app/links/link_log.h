#pragma once

#include <QString>

#include <functional>

namespace kestova {

// The links subsystem's one logging hook: every dropped or ignored link parameter is reported
// through it, and nothing else in the subsystem logs. Process-wide and replaceable. Until
// something else is installed it writes each message to the application log as the warning
// "[Links] " + message, the same hook the tunnel service installs at start, so no report is lost
// before that; the command-line tool installs its own. Used from one thread only, like the rest
// of the app.
using LinkLogHook = std::function<void(const QString&)>;

// Installs the hook (an empty one silences the subsystem) and returns the previous one.
LinkLogHook setLinkLog(LinkLogHook hook);
void linkLog(const QString& message);

// The hook the app runs with: each message becomes the warning "[Links] " + message.
LinkLogHook appLogLinkHook();

// Installs a hook for the lifetime of a scope and puts the previous one back afterwards.
class ScopedLinkLog {
public:
    explicit ScopedLinkLog(LinkLogHook hook) : m_previous(setLinkLog(std::move(hook))) {}
    ~ScopedLinkLog() { setLinkLog(std::move(m_previous)); }
    ScopedLinkLog(const ScopedLinkLog&) = delete;
    ScopedLinkLog& operator=(const ScopedLinkLog&) = delete;

private:
    LinkLogHook m_previous;
};

}  // namespace kestova
