/*
 * Runs one key application at a time for a screen. apply sets busy and starts applyFor detached.
 * complete clears busy, replaces any visible snack with the result message and emits finished. The
 * screen is held only through QPointer, so a result that arrives after the screen is destroyed is
 * dropped.
 */
#include "presentation/key_applier.h"

#include <QPointer>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "core/navigation/root_navigation.h"
#include "services/subscription_import_service.h"

namespace kestova {

namespace {

// Owns its arguments only: the screen may be gone by the time the key is applied.
QCoro::Task<> applyFor(QPointer<KeyApplier> screen, QString text,
                       std::function<void(const ApplyKeyResult&)> done) {
    // This failure result is what the screen gets if the registry throws before applyBuiltKey
    // answers.
    ApplyKeyResult result{false, S::keySaveFailed()};
    try {
        auto importer = ServiceRegistry::instance().get<SubscriptionImportService>();
        result = co_await applyBuiltKey(std::move(text), std::move(importer));
    } catch (const std::exception& error) {
        // applyBuiltKey turns every outcome into a result; this is the registry failing.
        logger().error(QStringLiteral("Failed to apply key"), QString::fromUtf8(error.what()));
    }
    if (screen) done(result);
}

}  // namespace

KeyApplier::KeyApplier(QObject* parent) : QObject(parent) {}

bool KeyApplier::apply(const QString& text) {
    if (m_busy) return false;
    m_busy = true;
    emit busyChanged();
    QPointer<KeyApplier> self(this);
    // The callback holds its own QPointer and reaches complete only while the applier still
    // exists.
    async::runDetached(applyFor(self, text, [self](const ApplyKeyResult& result) {
        if (self) self->complete(result);
    }));
    return true;
}

void KeyApplier::complete(const ApplyKeyResult& result) {
    m_busy = false;
    emit busyChanged();
    if (auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>()) {
        // The shown snack is hidden first, so the result message replaces it rather than following
        // it.
        navigation->hideSnack();
        navigation->showSnack(result.message);
    }
    emit finished(result.ok, result.message);
}

}  // namespace kestova
