#pragma once

#include <QStringList>

namespace kestova {

// Services that exist for parity with the other platforms and do nothing on the desktop:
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

}  // namespace kestova
