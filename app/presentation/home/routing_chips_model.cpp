/*
 * Holds the selected routing categories for the chips. The set is loaded once from the local data
 * source, and the whole set is written back after each toggle. The language scope's changed signal
 * is forwarded as changed, so chips is read again with new labels. m_touched records that a toggle
 * happened, so a load that finishes late cannot overwrite the user's set.
 */
#include "presentation/home/routing_chips_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "data/data_sources/local_data_source.h"

namespace kestova {

QStringList toggledRoutingCategories(QStringList selected, const QString& id) {
    // removeAll returns how many copies it removed, and zero means the id was absent. For example,
    // toggling "banks" in ["ads"] gives ["ads", "banks"], and toggling "ads" then gives ["banks"].
    // Duplicates are all removed at once.
    if (!selected.removeAll(id)) selected.append(id);
    return selected;
}

const QStringList& RoutingChipsModel::categories() {
    static const QStringList ids{QStringLiteral("ads"), QStringLiteral("russian"),
                                 QStringLiteral("banks"), QStringLiteral("adult")};
    return ids;
}

QString RoutingChipsModel::labelOf(const QString& id) {
    if (id == QLatin1String("ads")) return S::routingCategoryAds();
    if (id == QLatin1String("russian")) return S::routingCategoryRussian();
    if (id == QLatin1String("banks")) return S::routingCategoryBanks();
    if (id == QLatin1String("adult")) return S::routingCategoryAdult();
    // An id outside the four categories serves as its own label.
    return id;
}

RoutingChipsModel::RoutingChipsModel(QObject* parent) : QObject(parent) {
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &RoutingChipsModel::changed);
    async::runDetached(load());
}

QCoro::Task<> RoutingChipsModel::load() {
    // The model may be deleted while the store answers. Members are touched only after the
    // QPointer check.
    QPointer<RoutingChipsModel> self(this);
    auto local = ServiceRegistry::instance().get<LocalDataSource>();
    QStringList stored = co_await local->getRoutingCategories();
    // A tap made while the store answered has already stored the set the user sees.
    if (!self || m_touched) co_return;
    m_selected = stored;
    emit changed();
}

QVariantList RoutingChipsModel::chips() const {
    QVariantList chips;
    for (const QString& id : categories()) {
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), labelOf(id)},
                                 {QStringLiteral("selected"), m_selected.contains(id)}});
    }
    return chips;
}

void RoutingChipsModel::toggle(const QString& id) {
    // Unknown ids are ignored, so a toggle stores only ids from categories().
    if (!categories().contains(id)) return;
    m_touched = true;
    m_selected = toggledRoutingCategories(m_selected, id);
    emit changed();
    // A failed write leaves the chips as shown; the error reaches the global handler.
    async::runDetached(
        ServiceRegistry::instance().get<LocalDataSource>()->setRoutingCategories(m_selected));
}

}  // namespace kestova
