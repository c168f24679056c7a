#pragma once

#include <QQmlEngine>

#include "services/ad_config_service.h"
#include "services/subscription_import_service.h"
#include "services/tunnel_service.h"
#include "services/update_config_service.h"

namespace kestova {

// Screens bind to the registry's services as singletons of the same names: the connection
// timer, the update requirement and the promotional offer.
struct TunnelServiceQml {
    Q_GADGET
    QML_FOREIGN(kestova::TunnelService)
    QML_NAMED_ELEMENT(TunnelService)
    QML_SINGLETON

public:
    static TunnelService* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

struct UpdateConfigServiceQml {
    Q_GADGET
    QML_FOREIGN(kestova::UpdateConfigService)
    QML_NAMED_ELEMENT(UpdateConfigService)
    QML_SINGLETON

public:
    static UpdateConfigService* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

struct AdConfigServiceQml {
    Q_GADGET
    QML_FOREIGN(kestova::AdConfigService)
    QML_NAMED_ELEMENT(AdConfigService)
    QML_SINGLETON

public:
    static AdConfigService* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

// The import in progress, for the import scrim.
struct SubscriptionImportServiceQml {
    Q_GADGET
    QML_FOREIGN(kestova::SubscriptionImportService)
    QML_NAMED_ELEMENT(SubscriptionImportService)
    QML_SINGLETON

public:
    static SubscriptionImportService* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

}  // namespace kestova
