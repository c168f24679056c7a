/*
 * Turns configure and toggle links from DeeplinkService into detached coroutines that hold the
 * listener only through a QPointer and stop after any await that finds it gone. The import flow
 * sets busy, closes dialogs and asks the importer whether servers from another host would be
 * replaced. When they would, it waits on a QPromise answered by answerConsent or by destruction.
 * The toggle flow syncs tunnel status, waits for the VPN state to leave its busy phase, then
 * connects or disconnects. Timings live in one process-wide value that is copied into each
 * listener at construction.
 */
#include "presentation/deeplink_listener.h"

#include <QCoroFuture>
#include <QCoroSignal>

#include <utility>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "core/navigation/root_navigation.h"
#include "services/deeplink_service.h"
#include "services/subscription_import_service.h"
#include "services/tunnel_service.h"

namespace kestova {

namespace {

// A function-local static, so setTimings reaches only listeners constructed afterwards; existing
// ones keep their copy in m_timings.
DeeplinkListenerTimings& sharedTimings() {
    static DeeplinkListenerTimings timings;
    return timings;
}

void showMessage(const QString& message) {
    auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>();
    // With no screen there is nowhere to show the message, so it is dropped; hiding first makes
    // the new text replace any snack on screen.
    if (!navigation || !navigation->hasScreen()) return;
    navigation->hideSnack();
    navigation->showSnack(message);
}

// The VPN state once no connect or disconnect is in progress, or absent when none came
// within `limit`.
QCoro::Task<std::optional<VpnState>> settledVpnState(std::shared_ptr<VpnBloc> vpn,
                                                     std::chrono::milliseconds limit) {
    if (!vpn->state().isBusy()) co_return vpn->state();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each wait gets only the time left to the one deadline, so repeated busy changes cannot
    // stretch it: with 6000 ms and a change after 4000 ms, the next wait gets about 2000 ms.
    while (vpn->state().isBusy()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) co_return std::nullopt;
        const auto changed = co_await qCoro(vpn.get(), &VpnBloc::stateChanged, left);
        // A wait that times out ends the task only while still busy; if the state settled anyway,
        // the loop exits and the settled state is returned.
        if (!changed.has_value() && vpn->state().isBusy()) co_return std::nullopt;
    }
    co_return vpn->state();
}

}  // namespace

DeeplinkListener::DeeplinkListener(QObject* parent) : QObject(parent), m_timings(sharedTimings()) {}

DeeplinkListener::~DeeplinkListener() {
    // An unanswered question counts as declined; the waiting import then finds the listener
    // gone and ends.
    if (m_consent) {
        m_consent->addResult(false);
        m_consent->finish();
    }
}

QFuture<bool> DeeplinkListener::askConsent(const QString& host) {
    // Any earlier question is answered false first, so its waiting import ends as declined instead
    // of waiting forever.
    answerConsent(false);  // at most one question at a time
    m_consent = std::make_shared<QPromise<bool>>();
    m_consent->start();
    QFuture<bool> answer = m_consent->future();
    m_consentHost = host;
    emit consentChanged();
    return answer;
}

void DeeplinkListener::answerConsent(bool replace) {
    if (!m_consent) return;
    // The promise is detached and the host cleared before the result is delivered, so the listener
    // already shows no pending question when the waiting import resumes.
    const std::shared_ptr<QPromise<bool>> consent = std::exchange(m_consent, nullptr);
    m_consentHost.clear();
    emit consentChanged();
    consent->addResult(replace);
    consent->finish();
}

void DeeplinkListener::setTimings(Timings timings) {
    sharedTimings() = timings;
}

DeeplinkListener::Timings DeeplinkListener::timings() {
    return sharedTimings();
}

void DeeplinkListener::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void DeeplinkListener::listen() {
    // The flag is set before the look-up, so even without a registered DeeplinkService later calls
    // do nothing.
    if (m_listening) return;
    m_listening = true;
    auto links = ServiceRegistry::instance().tryGet<DeeplinkService>();
    if (!links) return;
    // Connections end with this object: it stops listening when it goes away.
    connect(links.get(), &DeeplinkService::configureUrlReceived, this,
            [this](const QString& url) { async::runDetached(importConfigureUrl(this, url)); });
    connect(links.get(), &DeeplinkService::toggleRequested, this,
            [this] { async::runDetached(toggle(this)); });
    // Handles links that came before this listener existed; connecting first means one arriving
    // now still reaches the handlers above.
    if (const std::optional<QString> url = links->takeLatestConfigureUrl())
        async::runDetached(importConfigureUrl(this, *url));
    if (links->takePendingToggle()) async::runDetached(toggle(this));
}

QCoro::Task<> DeeplinkListener::importConfigureUrl(QPointer<DeeplinkListener> listener,
                                                   QString url) {
    // One import from a link at a time; addresses arriving meanwhile are dropped.
    if (!listener || listener->m_busy || url.trimmed().isEmpty()) co_return;
    // busy stays true through the question and the import, so links arriving meanwhile fail the
    // check above.
    listener->setBusy(true);
    if (auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>())
        navigation->closeDialogs();

    QString message;
    try {
        auto importer = ServiceRegistry::instance().get<SubscriptionImportService>();
        // A web page can send this link: servers the user has from another address are
        // replaced only with the user's consent.
        const std::optional<QString> host = co_await importer->hostReplacingServers(url);
        // Every resume re-checks the QPointer; a listener destroyed during the await is never
        // touched again.
        if (!listener) co_return;
        if (host) {
            const bool replace = co_await listener->askConsent(*host);
            if (!listener) co_return;
            // A refusal returns before importSubscription, so nothing is fetched.
            if (!replace) {
                listener->setBusy(false);
                co_return;
            }
        }
        message =
            importOutcome(co_await importer->importSubscription(url, ImportOrigin::link)).message;
    } catch (...) {
        logger().error(QStringLiteral("Deeplink subscription import failed"),
                       errorText(std::current_exception()));
        message = S::keySaveFailed();
    }
    if (listener) listener->setBusy(false);
    // Shown even when the listener is gone, because showMessage goes through the registry.
    showMessage(message);
}

QCoro::Task<> DeeplinkListener::toggle(QPointer<DeeplinkListener> listener) {
    if (!listener) co_return;
    // Copied before the first await, since the listener may be gone afterwards.
    const std::chrono::milliseconds settleWait = listener->m_timings.settleWait;
    auto& registry = ServiceRegistry::instance();
    try {
        auto tunnel = registry.get<TunnelService>();
        auto vpn = registry.get<VpnBloc>();
        co_await tunnel->syncStatus();
        const std::optional<VpnState> settled = co_await settledVpnState(vpn, settleWait);
        // If the state does not settle within settleWait, the toggle is skipped rather than acting
        // on a state in transition.
        if (!settled) {
            logger().warning(QStringLiteral("[Deeplink] Toggle skipped: boot sync timed out"));
            co_return;
        }
        // Re-checked after the wait: the listener may be gone, or a new connect or disconnect may
        // have started.
        if (!listener || vpn->state().isBusy()) co_return;
        if (vpn->state().linkState == VpnLinkState::connected) {
            // The started event reaches the bloc before the tunnel call, so the state shows the
            // transition while the call runs.
            vpn->add(DisconnectingStarted{});
            co_await tunnel->disconnect();
        } else if (!registry.get<ServerSelectionBloc>()->state().isGated) {
            vpn->add(ConnectingStarted{});
            co_await tunnel->connect();
        } else {
            showMessage(S::keyFetchFailed());
        }
    } catch (...) {
        logger().error(QStringLiteral("[Deeplink] Toggle failed"),
                       errorText(std::current_exception()));
    }
}

}  // namespace kestova
