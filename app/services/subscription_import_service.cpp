/*
 * Imports subscriptions and pasted keys into the server catalog. SubscriptionImportService fetches
 * a subscription through the repository, then reloads the server selection, notifies the expiry
 * notifier, and loads and refreshes traffic, exposing an importing flag while this runs.
 * applyBuiltKey trims and classifies pasted text: server share links go to appendServer and
 * subscription addresses go to importSubscription. Every path ends in an ApplyKeyResult with a
 * message.
 */
#include "services/subscription_import_service.h"

#include <QPointer>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "core/async/async.h"
#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "data/config_link.h"
#include "data/mappers/server_mapper.h"

namespace kestova {

SubscriptionImportService::SubscriptionImportService(
    std::shared_ptr<SubscriptionExpiryNotifier> notifier,
    std::shared_ptr<SubscriptionRepository> repository,
    std::shared_ptr<ServerSelectionBloc> selection, std::shared_ptr<TrafficCubit> traffic,
    QObject* parent)
    : QObject(parent),
      m_notifier(std::move(notifier)),
      m_repository(std::move(repository)),
      m_selection(std::move(selection)),
      m_traffic(std::move(traffic)) {}

void SubscriptionImportService::setImporting(bool value) {
    // The signal is emitted only on a real change, so repeated calls send no extra notifications.
    if (m_importing == value) return;
    m_importing = value;
    emit importingChanged();
}

QCoro::Task<SubscriptionFetchResult> SubscriptionImportService::importSubscription(
    QString url, ImportOrigin origin) {
    // The guard tells whether the service was destroyed while the coroutine was suspended.
    QPointer<SubscriptionImportService> self(this);
    setImporting(true);
    struct Reset {
        QPointer<SubscriptionImportService> service;
        // Runs when the coroutine frame ends, on return or on an exception, so importing goes back
        // to false unless the service is already gone.
        ~Reset() {
            if (service) service->setImporting(false);
        }
    } reset{self};
    SubscriptionFetchResult result = co_await m_repository->fetchFromUrl(url, origin);
    // The follow-up steps run only for a successful fetch while the service is still alive. The
    // final traffic refresh runs detached, so the result is returned without waiting for it.
    if (self && result.isSuccess()) {
        m_selection->add(ServerSelectionLoaded{});
        co_await m_notifier->subscriptionImported();
        co_await m_traffic->load();
        async::runDetached(m_traffic->refresh(true));
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> SubscriptionImportService::hostReplacingServers(QString url) {
    const std::optional<QUrl> address = SubscriptionRepository::normalisedAddress(url);
    if (!address) co_return std::nullopt;
    const std::optional<StoredSubscription> current = co_await m_repository->getCurrent();
    if (!current || current->servers().isEmpty()) co_return std::nullopt;
    // The stored address was saved in this same normalised form.
    if (current->sourceUrl() == address->toString(QUrl::FullyEncoded)) co_return std::nullopt;
    co_return address->host();
}

ApplyKeyResult importOutcome(const SubscriptionFetchResult& result) {
    if (result.isSuccess()) {
        // A success carrying two or more servers gets the plural message. One server, or a result
        // with no subscription, gets the singular one.
        const bool several = result.subscription && result.subscription->servers().size() >= 2;
        return ApplyKeyResult{true, several ? S::serversAdded() : S::serverAdded()};
    }
    return ApplyKeyResult{false, result.message.value_or(S::keyFetchFailed())};
}

namespace {

QCoro::Task<ApplyKeyResult> applyShareLink(QString text,
                                           std::shared_ptr<SubscriptionImportService> importer) {
    // Text that cannot be mapped to a server is refused before any storage call.
    const std::optional<Server> server = ServerMapper::fromConfigUrl(text);
    if (!server) {
        logger().warning(QStringLiteral("Add key validation failed: not mappable to Server"));
        co_return ApplyKeyResult{false, S::serverNotAddedInvalid()};
    }
    try {
        // The catalog keeps the canonical form, not the pasted text.
        const AppendServerStatus status =
            co_await importer->repository()->appendServer(server->configUrl());
        // A duplicate is reported as a failure and leaves the selection untouched.
        if (status == AppendServerStatus::duplicate)
            co_return ApplyKeyResult{false, S::configAlreadyAdded()};
        importer->selection()->add(ServerSelectionLoaded{});
        co_return ApplyKeyResult{true, S::serverAdded()};
    } catch (...) {
        logger().error(QStringLiteral("Failed to append server config"),
                       errorText(std::current_exception()));
    }
    co_return ApplyKeyResult{false, S::keySaveFailed()};
}

QCoro::Task<ApplyKeyResult> applySubscriptionUrl(
    QString text, std::shared_ptr<SubscriptionImportService> importer) {
    try {
        co_return importOutcome(co_await importer->importSubscription(text));
    } catch (...) {
        logger().error(QStringLiteral("Failed to import subscription from url"),
                       errorText(std::current_exception()));
    }
    co_return ApplyKeyResult{false, S::keySaveFailed()};
}

}  // namespace

QCoro::Task<ApplyKeyResult> applyBuiltKey(QString text,
                                          std::shared_ptr<SubscriptionImportService> importer) {
    // Share-link schemes are checked before the subscription-address scheme; any other text is
    // refused as invalid.
    const QString key = text.trimmed();
    const LinkScheme scheme = LinkScheme::detect(key);
    if (scheme.isServerKind()) co_return co_await applyShareLink(key, importer);
    if (scheme == LinkScheme::subscriptionUrl)
        co_return co_await applySubscriptionUrl(key, importer);
    co_return ApplyKeyResult{false, S::serverNotAddedInvalid()};
}

}  // namespace kestova
