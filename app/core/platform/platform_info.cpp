/*
 * Answers platform queries from the build's compiled-in strings and from Qt's system, locale and
 * directory calls, and holds the process-wide PlatformInfo that platformInfo() returns and
 * setPlatformInfo() replaces.
 */
#include "core/platform/platform_info.h"

#include <QDir>
#include <QLocale>
#include <QSysInfo>

#include "kestova/build_config.h"

namespace kestova {

QString QtPlatformInfo::appVersion() const {
    return QString::fromUtf8(build::appVersion);
}
QString QtPlatformInfo::buildNumber() const {
    return QString::fromUtf8(build::buildNumber);
}
QString QtPlatformInfo::packageName() const {
    return QString::fromUtf8(build::packageName);
}
QString QtPlatformInfo::osName() const {
    return QSysInfo::productType();
}
QString QtPlatformInfo::osVersion() const {
    return QSysInfo::productVersion();
}
QStringList QtPlatformInfo::preferredLocales() const {
    return QLocale::system().uiLanguages();
}
QString QtPlatformInfo::temporaryDirectory() const {
    return QDir::tempPath();
}

namespace {
// A function-local static, so the default QtPlatformInfo is made on first use, whichever of the
// two functions runs first.
std::shared_ptr<PlatformInfo>& current() {
    static std::shared_ptr<PlatformInfo> info = std::make_shared<QtPlatformInfo>();
    return info;
}
}  // namespace

PlatformInfo& platformInfo() {
    return *current();
}

// A null pointer puts back a fresh QtPlatformInfo, so platformInfo() never dereferences null.
void setPlatformInfo(std::shared_ptr<PlatformInfo> info) {
    current() = info ? std::move(info) : std::make_shared<QtPlatformInfo>();
}

}  // namespace kestova
