#pragma once

#include <QObject>
#include <QQmlEngine>

#include "core/l10n/texts.h"

namespace kestova {

// The text table for screens. Properties notify when the language changes; the functions with
// arguments read `language` too, so bind them as `S.language, S.pingResult(a, b)` to refresh.
class TextsModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
    Q_PROPERTY(int language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString invalidServerData READ invalidServerData NOTIFY languageChanged)
    Q_PROPERTY(QString networkErrorCheckInternet READ networkErrorCheckInternet NOTIFY languageChanged)
    Q_PROPERTY(QString serviceUnavailable READ serviceUnavailable NOTIFY languageChanged)
    Q_PROPERTY(QString keyNotFound READ keyNotFound NOTIFY languageChanged)
    Q_PROPERTY(QString invalidLink READ invalidLink NOTIFY languageChanged)
    Q_PROPERTY(QString subscriptionUrlMissing READ subscriptionUrlMissing NOTIFY languageChanged)
    Q_PROPERTY(QString keyFetchFailed READ keyFetchFailed NOTIFY languageChanged)
    Q_PROPERTY(QString keySaveFailed READ keySaveFailed NOTIFY languageChanged)
    Q_PROPERTY(QString serverAdded READ serverAdded NOTIFY languageChanged)
    Q_PROPERTY(QString serversAdded READ serversAdded NOTIFY languageChanged)
    Q_PROPERTY(QString serverNotAddedInvalid READ serverNotAddedInvalid NOTIFY languageChanged)
    Q_PROPERTY(QString configAlreadyAdded READ configAlreadyAdded NOTIFY languageChanged)
    Q_PROPERTY(QString importingSubscription READ importingSubscription NOTIFY languageChanged)
    Q_PROPERTY(QString vpnCoreFailed READ vpnCoreFailed NOTIFY languageChanged)
    Q_PROPERTY(QString vpnServiceStartFailed READ vpnServiceStartFailed NOTIFY languageChanged)
    Q_PROPERTY(QString vpnServiceMissing READ vpnServiceMissing NOTIFY languageChanged)
    Q_PROPERTY(QString noRegularServersForFastest READ noRegularServersForFastest NOTIFY languageChanged)
    Q_PROPERTY(QString priorityNetworkIssue READ priorityNetworkIssue NOTIFY languageChanged)
    Q_PROPERTY(QString addKeyFirst READ addKeyFirst NOTIFY languageChanged)
    Q_PROPERTY(QString checkInternet READ checkInternet NOTIFY languageChanged)
    Q_PROPERTY(QString protectedTitle READ protectedTitle NOTIFY languageChanged)
    Q_PROPERTY(QString connectingTitle READ connectingTitle NOTIFY languageChanged)
    Q_PROPERTY(QString connectingSubtitle READ connectingSubtitle NOTIFY languageChanged)
    Q_PROPERTY(QString disconnectedTitle READ disconnectedTitle NOTIFY languageChanged)
    Q_PROPERTY(QString disconnectedSubtitle READ disconnectedSubtitle NOTIFY languageChanged)
    Q_PROPERTY(QString currentServer READ currentServer NOTIFY languageChanged)
    Q_PROPERTY(QString fastest READ fastest NOTIFY languageChanged)
    Q_PROPERTY(QString traffic READ traffic NOTIFY languageChanged)
    Q_PROPERTY(QString trafficRefresh READ trafficRefresh NOTIFY languageChanged)
    Q_PROPERTY(QString topUp READ topUp NOTIFY languageChanged)
    Q_PROPERTY(QString routing READ routing NOTIFY languageChanged)
    Q_PROPERTY(QString routingHintShort READ routingHintShort NOTIFY languageChanged)
    Q_PROPERTY(QString routingCategoryAds READ routingCategoryAds NOTIFY languageChanged)
    Q_PROPERTY(QString routingCategoryRussian READ routingCategoryRussian NOTIFY languageChanged)
    Q_PROPERTY(QString routingCategoryBanks READ routingCategoryBanks NOTIFY languageChanged)
    Q_PROPERTY(QString routingCategoryAdult READ routingCategoryAdult NOTIFY languageChanged)
    Q_PROPERTY(QString settings READ settings NOTIFY languageChanged)
    Q_PROPERTY(QString pasteKeyToConnect READ pasteKeyToConnect NOTIFY languageChanged)
    Q_PROPERTY(QString newServer READ newServer NOTIFY languageChanged)
    Q_PROPERTY(QString applyConfiguration READ applyConfiguration NOTIFY languageChanged)
    Q_PROPERTY(QString getKeyAd READ getKeyAd NOTIFY languageChanged)
    Q_PROPERTY(QString addKey READ addKey NOTIFY languageChanged)
    Q_PROPERTY(QString serverSearch READ serverSearch NOTIFY languageChanged)
    Q_PROPERTY(QString regularServers READ regularServers NOTIFY languageChanged)
    Q_PROPERTY(QString checkPing READ checkPing NOTIFY languageChanged)
    Q_PROPERTY(QString pingNeedsVpnOff READ pingNeedsVpnOff NOTIFY languageChanged)
    Q_PROPERTY(QString refreshServerList READ refreshServerList NOTIFY languageChanged)
    Q_PROPERTY(QString serverActions READ serverActions NOTIFY languageChanged)
    Q_PROPERTY(QString deleteServer READ deleteServer NOTIFY languageChanged)
    Q_PROPERTY(QString editConfiguration READ editConfiguration NOTIFY languageChanged)
    Q_PROPERTY(QString serverDeleted READ serverDeleted NOTIFY languageChanged)
    Q_PROPERTY(QString undo READ undo NOTIFY languageChanged)
    Q_PROPERTY(QString configurationSaved READ configurationSaved NOTIFY languageChanged)
    Q_PROPERTY(QString serverConfiguration READ serverConfiguration NOTIFY languageChanged)
    Q_PROPERTY(QString key READ key NOTIFY languageChanged)
    Q_PROPERTY(QString name READ name NOTIFY languageChanged)
    Q_PROPERTY(QString cancel READ cancel NOTIFY languageChanged)
    Q_PROPERTY(QString save READ save NOTIFY languageChanged)
    Q_PROPERTY(QString settingsSectionVpn READ settingsSectionVpn NOTIFY languageChanged)
    Q_PROPERTY(QString ipv6Support READ ipv6Support NOTIFY languageChanged)
    Q_PROPERTY(QString ipv6SupportSubtitle READ ipv6SupportSubtitle NOTIFY languageChanged)
    Q_PROPERTY(QString restartVpnToApply READ restartVpnToApply NOTIFY languageChanged)
    Q_PROPERTY(QString configApplied READ configApplied NOTIFY languageChanged)
    Q_PROPERTY(QString settingsSectionTools READ settingsSectionTools NOTIFY languageChanged)
    Q_PROPERTY(QString connectionLogs READ connectionLogs NOTIFY languageChanged)
    Q_PROPERTY(QString support READ support NOTIFY languageChanged)
    Q_PROPERTY(QString contribute READ contribute NOTIFY languageChanged)
    Q_PROPERTY(QString community READ community NOTIFY languageChanged)
    Q_PROPERTY(QString settingsSectionAbout READ settingsSectionAbout NOTIFY languageChanged)
    Q_PROPERTY(QString privacyPolicy READ privacyPolicy NOTIFY languageChanged)
    Q_PROPERTY(QString termsOfService READ termsOfService NOTIFY languageChanged)
    Q_PROPERTY(QString licenses READ licenses NOTIFY languageChanged)
    Q_PROPERTY(QString licensesIntro READ licensesIntro NOTIFY languageChanged)
    Q_PROPERTY(QString back READ back NOTIFY languageChanged)
    Q_PROPERTY(QString logsEmpty READ logsEmpty NOTIFY languageChanged)
    Q_PROPERTY(QString logsPauseStream READ logsPauseStream NOTIFY languageChanged)
    Q_PROPERTY(QString logsResumeStream READ logsResumeStream NOTIFY languageChanged)
    Q_PROPERTY(QString logsScrollToBottom READ logsScrollToBottom NOTIFY languageChanged)
    Q_PROPERTY(QString logsStreamPaused READ logsStreamPaused NOTIFY languageChanged)
    Q_PROPERTY(QString logsBufferCleared READ logsBufferCleared NOTIFY languageChanged)
    Q_PROPERTY(QString logsCopied READ logsCopied NOTIFY languageChanged)
    Q_PROPERTY(QString logsCopyToClipboard READ logsCopyToClipboard NOTIFY languageChanged)
    Q_PROPERTY(QString logsShare READ logsShare NOTIFY languageChanged)
    Q_PROPERTY(QString logsClearBuffer READ logsClearBuffer NOTIFY languageChanged)

public:
    explicit TextsModel(QObject* parent = nullptr);
    int language() const;
    Q_INVOKABLE bool useRu() const;
    QString invalidServerData() const { return S::invalidServerData(); }
    QString networkErrorCheckInternet() const { return S::networkErrorCheckInternet(); }
    QString serviceUnavailable() const { return S::serviceUnavailable(); }
    QString keyNotFound() const { return S::keyNotFound(); }
    QString invalidLink() const { return S::invalidLink(); }
    QString subscriptionUrlMissing() const { return S::subscriptionUrlMissing(); }
    QString keyFetchFailed() const { return S::keyFetchFailed(); }
    QString keySaveFailed() const { return S::keySaveFailed(); }
    QString serverAdded() const { return S::serverAdded(); }
    QString serversAdded() const { return S::serversAdded(); }
    QString serverNotAddedInvalid() const { return S::serverNotAddedInvalid(); }
    QString configAlreadyAdded() const { return S::configAlreadyAdded(); }
    QString importingSubscription() const { return S::importingSubscription(); }
    QString vpnCoreFailed() const { return S::vpnCoreFailed(); }
    QString vpnServiceStartFailed() const { return S::vpnServiceStartFailed(); }
    QString vpnServiceMissing() const { return S::vpnServiceMissing(); }
    QString noRegularServersForFastest() const { return S::noRegularServersForFastest(); }
    QString priorityNetworkIssue() const { return S::priorityNetworkIssue(); }
    QString addKeyFirst() const { return S::addKeyFirst(); }
    QString checkInternet() const { return S::checkInternet(); }
    QString protectedTitle() const { return S::protectedTitle(); }
    QString connectingTitle() const { return S::connectingTitle(); }
    QString connectingSubtitle() const { return S::connectingSubtitle(); }
    QString disconnectedTitle() const { return S::disconnectedTitle(); }
    QString disconnectedSubtitle() const { return S::disconnectedSubtitle(); }
    QString currentServer() const { return S::currentServer(); }
    QString fastest() const { return S::fastest(); }
    QString traffic() const { return S::traffic(); }
    QString trafficRefresh() const { return S::trafficRefresh(); }
    QString topUp() const { return S::topUp(); }
    QString routing() const { return S::routing(); }
    QString routingHintShort() const { return S::routingHintShort(); }
    QString routingCategoryAds() const { return S::routingCategoryAds(); }
    QString routingCategoryRussian() const { return S::routingCategoryRussian(); }
    QString routingCategoryBanks() const { return S::routingCategoryBanks(); }
    QString routingCategoryAdult() const { return S::routingCategoryAdult(); }
    QString settings() const { return S::settings(); }
    QString pasteKeyToConnect() const { return S::pasteKeyToConnect(); }
    QString newServer() const { return S::newServer(); }
    QString applyConfiguration() const { return S::applyConfiguration(); }
    QString getKeyAd() const { return S::getKeyAd(); }
    QString addKey() const { return S::addKey(); }
    QString serverSearch() const { return S::serverSearch(); }
    QString regularServers() const { return S::regularServers(); }
    QString checkPing() const { return S::checkPing(); }
    QString pingNeedsVpnOff() const { return S::pingNeedsVpnOff(); }
    QString refreshServerList() const { return S::refreshServerList(); }
    QString serverActions() const { return S::serverActions(); }
    QString deleteServer() const { return S::deleteServer(); }
    QString editConfiguration() const { return S::editConfiguration(); }
    QString serverDeleted() const { return S::serverDeleted(); }
    QString undo() const { return S::undo(); }
    QString configurationSaved() const { return S::configurationSaved(); }
    QString serverConfiguration() const { return S::serverConfiguration(); }
    QString key() const { return S::key(); }
    QString name() const { return S::name(); }
    QString cancel() const { return S::cancel(); }
    QString save() const { return S::save(); }
    QString settingsSectionVpn() const { return S::settingsSectionVpn(); }
    QString ipv6Support() const { return S::ipv6Support(); }
    QString ipv6SupportSubtitle() const { return S::ipv6SupportSubtitle(); }
    QString restartVpnToApply() const { return S::restartVpnToApply(); }
    QString configApplied() const { return S::configApplied(); }
    QString settingsSectionTools() const { return S::settingsSectionTools(); }
    QString connectionLogs() const { return S::connectionLogs(); }
    QString support() const { return S::support(); }
    QString contribute() const { return S::contribute(); }
    QString community() const { return S::community(); }
    QString settingsSectionAbout() const { return S::settingsSectionAbout(); }
    QString privacyPolicy() const { return S::privacyPolicy(); }
    QString termsOfService() const { return S::termsOfService(); }
    QString licenses() const { return S::licenses(); }
    QString licensesIntro() const { return S::licensesIntro(); }
    QString back() const { return S::back(); }
    QString logsEmpty() const { return S::logsEmpty(); }
    QString logsPauseStream() const { return S::logsPauseStream(); }
    QString logsResumeStream() const { return S::logsResumeStream(); }
    QString logsScrollToBottom() const { return S::logsScrollToBottom(); }
    QString logsStreamPaused() const { return S::logsStreamPaused(); }
    QString logsBufferCleared() const { return S::logsBufferCleared(); }
    QString logsCopied() const { return S::logsCopied(); }
    QString logsCopyToClipboard() const { return S::logsCopyToClipboard(); }
    QString logsShare() const { return S::logsShare(); }
    QString logsClearBuffer() const { return S::logsClearBuffer(); }
    Q_INVOKABLE QString serverReturnedHttp(int code) const { return S::serverReturnedHttp(code); }
    Q_INVOKABLE QString connectFailed(const QString& detail) const { return S::connectFailed(detail); }
    Q_INVOKABLE QString trafficRemaining(const QString& amount) const { return S::trafficRemaining(amount); }
    Q_INVOKABLE QString pingResult(int available, int total) const { return S::pingResult(available, total); }
    Q_INVOKABLE QString appVersion(const QString& version) const { return S::appVersion(version); }
    Q_INVOKABLE QString coreVersion(const QString& version) const { return S::coreVersion(version); }
    Q_INVOKABLE QString logsFilteredOut(int count) const { return S::logsFilteredOut(count); }

signals:
    void languageChanged();
};

}  // namespace kestova
