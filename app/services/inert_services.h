#pragma once

#include <QStringList>

#include <memory>

namespace kestova {

// Services that other editions of the client fill with work and that do nothing on the desktop:
// resolving one only creates it.
class LiveActivityService {};
class HapticsService {};
class HomeWidgetService {};
class DeviceMetricsService {};
class DnsLeakTestService {};
class LanProxyService {};

// Per-application routing is not offered on the desktop: it lists no applications.
class InstalledAppsService {
public:
    struct InstalledApps {
        QStringList popular;
        QStringList other;
    };
    InstalledApps listApps() const { return {}; }
};

class VpnRepository;

// Per-application routing state; no desktop screen uses it. Built anew on every resolution.
class ChooseAppsBloc {
public:
    ChooseAppsBloc(std::shared_ptr<InstalledAppsService> apps,
                   std::shared_ptr<VpnRepository> settings)
        : m_apps(std::move(apps)), m_settings(std::move(settings)) {}

private:
    std::shared_ptr<InstalledAppsService> m_apps;
    std::shared_ptr<VpnRepository> m_settings;
};

}  // namespace kestova
