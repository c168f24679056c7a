/*
 * Decides when the update dialog shows, fetching UpdateConfigService from the registry anew on
 * each call instead of holding it. A state change re-announces the texts and re-evaluates;
 * evaluate schedules at most one deferred raise, and dismiss clears the showing flag only for an
 * optional update.
 */
#include "presentation/update_gate_model.h"

#include <QTimer>

#include "core/di/service_registry.h"
#include "presentation/external_links.h"
#include "services/update_config_service.h"

namespace kestova {

namespace {

// When the service is not registered, callers get null and answer false or an empty string.
std::shared_ptr<UpdateConfigService> updates() {
    return ServiceRegistry::instance().tryGet<UpdateConfigService>();
}

}  // namespace

UpdateGateModel::UpdateGateModel(QObject* parent) : QObject(parent) {
    // Without a service at construction no connection is made, so a later registration is not
    // followed.
    if (auto service = updates()) {
        connect(service.get(), &UpdateConfigService::stateChanged, this, [this] {
            emit configChanged();
            evaluate();
        });
    }
}

bool UpdateGateModel::mandatory() const {
    auto service = updates();
    return service && service->mandatory();
}

QString UpdateGateModel::title() const {
    auto service = updates();
    return service ? clip(service->dialogTitle(), maxTitleLength) : QString();
}

QString UpdateGateModel::body() const {
    auto service = updates();
    return service ? clip(service->dialogBodyText(), maxBodyLength) : QString();
}

QString UpdateGateModel::acceptText() const {
    auto service = updates();
    return service ? clip(service->acceptButtonText(), maxButtonLength) : QString();
}

QString UpdateGateModel::cancelText() const {
    auto service = updates();
    return service ? clip(service->cancelButtonText(), maxButtonLength) : QString();
}

bool UpdateGateModel::wantsDialog() const {
    auto service = updates();
    if (!service || service->status() != UpdateConfigService::Status::Required) return false;
    // An open dialog is not wanted again; a dismissed optional update stays closed, while a
    // mandatory one is wanted whenever it is not showing.
    return !m_showing && (service->mandatory() || !m_dismissed);
}

void UpdateGateModel::evaluate() {
    // m_scheduled keeps repeated state changes before the timer fires to a single timer.
    if (!wantsDialog() || m_scheduled) return;
    // Raised after the current frame, and only if it is still wanted then.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (!wantsDialog()) return;
        m_showing = true;
        emit dialogShowingChanged();
    });
}

void UpdateGateModel::accept() {
    auto service = updates();
    if (!service) return;
    ExternalLinks::launchVendor(service->storeUrl());
}

void UpdateGateModel::dismiss() {
    if (!m_showing || mandatory()) return;
    m_dismissed = true;
    m_showing = false;
    emit dialogShowingChanged();
}

QString UpdateGateModel::clip(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype cut = limit - 1;
    // Example: limit 5 on a 10-unit text gives cut 4, or 3 if unit 3 is a high surrogate, and then
    // the ellipsis is added.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

}  // namespace kestova
