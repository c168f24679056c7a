/*
 * A thin repository for the app's stored settings: every getter and setter hands back the task of
 * the matching LocalDataSource call without awaiting it, so all the work and state belong to the
 * shared local data source. The appearance and language getters implement AppSettingsSource; the
 * routing categories and the IPv6 flag are extra methods of this class.
 */
#pragma once

#include <memory>

#include "core/platform/app_settings_source.h"
#include "data/data_sources/local_data_source.h"

namespace kestova {

// The user settings of the local store, and nothing else.
class VpnRepository : public AppSettingsSource {
public:
    explicit VpnRepository(std::shared_ptr<LocalDataSource> local) : m_local(std::move(local)) {}

    QCoro::Task<QStringList> getRoutingCategories() { return m_local->getRoutingCategories(); }
    QCoro::Task<> setRoutingCategories(QStringList c) {
        return m_local->setRoutingCategories(std::move(c));
    }
    QCoro::Task<bool> getIpv6SupportStatus() { return m_local->getIpv6SupportStatus(); }
    QCoro::Task<> setIpv6SupportStatus(bool enabled) {
        return m_local->setIpv6SupportStatus(enabled);
    }
    QCoro::Task<std::optional<QString>> getAppearanceTheme() override {
        return m_local->getAppearanceTheme();
    }
    QCoro::Task<std::optional<QString>> getAppearanceTextScale() override {
        return m_local->getAppearanceTextScale();
    }
    QCoro::Task<bool> getAppearanceScrollIndicator() override {
        return m_local->getAppearanceScrollIndicator();
    }
    QCoro::Task<std::optional<QString>> getAppLanguage() override {
        return m_local->getAppLanguage();
    }

private:
    // Shared with the data source's other owners, so this repository never outlives the store it
    // reads.
    std::shared_ptr<LocalDataSource> m_local;
};

}  // namespace kestova
