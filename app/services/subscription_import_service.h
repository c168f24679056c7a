#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

#include "data/repositories/subscription_repository.h"

namespace kestova {

class ServerSelectionBloc;
class TrafficCubit;
class SubscriptionExpiryNotifier;

// The outcome of applying a pasted key, with its ready-to-show message.
struct ApplyKeyResult {
    bool ok = false;
    QString message;
    bool operator==(const ApplyKeyResult&) const = default;
};

// Replaces the catalog with a fetched subscription; `importing` is true while one runs.
class SubscriptionImportService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
public:
    SubscriptionImportService(std::shared_ptr<SubscriptionExpiryNotifier> notifier,
                              std::shared_ptr<SubscriptionRepository> repository,
                              std::shared_ptr<ServerSelectionBloc> selection,
                              std::shared_ptr<TrafficCubit> traffic, QObject* parent = nullptr);

    bool importing() const { return m_importing; }
    // Failures other than fetch results reach the caller; `importing` is reset either way.
    QCoro::Task<SubscriptionFetchResult> importSubscription(
        QString url, ImportOrigin origin = ImportOrigin::userKey);
    // The host to name before a link's address replaces the stored servers: absent when there
    // is nothing to replace (no servers stored), when it is the stored subscription's own
    // address (a refresh), or when the address is refused anyway without a request.
    QCoro::Task<std::optional<QString>> hostReplacingServers(QString url);

    std::shared_ptr<SubscriptionRepository> repository() const { return m_repository; }
    std::shared_ptr<ServerSelectionBloc> selection() const { return m_selection; }

signals:
    void importingChanged();

private:
    void setImporting(bool value);

    std::shared_ptr<SubscriptionExpiryNotifier> m_notifier;
    std::shared_ptr<SubscriptionRepository> m_repository;
    std::shared_ptr<ServerSelectionBloc> m_selection;
    std::shared_ptr<TrafficCubit> m_traffic;
    bool m_importing = false;
};

// What the user is told about a finished import: "Server added" / "Servers added" by the
// number of imported servers, else the fetch's own message (or "Failed to get a key.").
ApplyKeyResult importOutcome(const SubscriptionFetchResult& result);

// Applies a pasted key: a share link is appended to the catalog, a subscription address is
// imported. Never fails: every outcome is a result with a message.
QCoro::Task<ApplyKeyResult> applyBuiltKey(QString text,
                                          std::shared_ptr<SubscriptionImportService> importer);

}  // namespace kestova
