#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace kestova {

// What the platform tells about the application and the machine. Any query may throw when the
// platform cannot answer.
class PlatformInfo {
public:
    virtual ~PlatformInfo() = default;
    virtual QString appVersion() const = 0;
    virtual QString buildNumber() const = 0;
    virtual QString packageName() const = 0;
    virtual QString osName() const = 0;
    virtual QString osVersion() const = 0;
    // The user's preferred locales, most preferred first (e.g. "en-US", "ru-RU").
    virtual QStringList preferredLocales() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

// Answers from the build's settings and Qt.
class QtPlatformInfo : public PlatformInfo {
public:
    QString appVersion() const override;
    QString buildNumber() const override;
    QString packageName() const override;
    QString osName() const override;
    QString osVersion() const override;
    QStringList preferredLocales() const override;
    QString temporaryDirectory() const override;
};

// The process-wide platform info; QtPlatformInfo unless replaced (tests).
PlatformInfo& platformInfo();
void setPlatformInfo(std::shared_ptr<PlatformInfo> info);

}  // namespace kestova
