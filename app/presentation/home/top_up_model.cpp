/*
 * Fetches a fresh ad configuration once in the background, then reads the subscription's support
 * URL and marks the model ready. link prefers the config's link for the current language, then the
 * support URL, then AdConfig's default link.
 */
#include "presentation/home/top_up_model.h"

#include <QPointer>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "data/repositories/subscription_repository.h"
#include "services/ad_config_service.h"

namespace kestova {

TopUpModel::TopUpModel(QObject* parent) : QObject(parent) {
    async::runDetached(fetch());
}

QCoro::Task<> TopUpModel::fetch() {
    QPointer<TopUpModel> self(this);
    auto service = ServiceRegistry::instance().get<AdConfigService>();
    std::optional<AdConfig> config = co_await service->fetchFresh();
    // Stop if the model was destroyed during the fetch.
    if (!self) co_return;
    m_config = std::move(config);
    if (auto repository = ServiceRegistry::instance().tryGet<SubscriptionRepository>())
        m_servicePage = repository->supportUrl();
    m_ready = true;
    emit readyChanged();
}

QString TopUpModel::link() const {
    const bool russian = appUseRu();
    if (m_config) return m_config->link(russian);
    return m_servicePage.value_or(AdConfig::defaultLink());
}

}  // namespace kestova
