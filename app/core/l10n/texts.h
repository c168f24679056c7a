#pragma once

#include <QString>

namespace kestova {

// Every user-facing text, in English or Russian as appUseRu() decides on each call.
class S {
public:
    static QString invalidServerData();
    static QString networkErrorCheckInternet();
    static QString serverReturnedHttp(int code);
    static QString serviceUnavailable();
    static QString keyNotFound();
    static QString invalidLink();
    static QString subscriptionUrlMissing();
    static QString keyFetchFailed();
    static QString keySaveFailed();
    static QString serverAdded();
    static QString serversAdded();
    static QString serverNotAddedInvalid();
    static QString configAlreadyAdded();
    static QString importingSubscription();
    static QString connectFailed(const QString& detail);
    static QString vpnCoreFailed();
    static QString vpnServiceStartFailed();
    static QString vpnServiceMissing();
    static QString noRegularServersForFastest();
    static QString priorityNetworkIssue();
    static QString addKeyFirst();
    static QString checkInternet();
    static QString protectedTitle();
    static QString connectingTitle();
    static QString connectingSubtitle();
    static QString disconnectedTitle();
    static QString disconnectedSubtitle();
    static QString currentServer();
    static QString fastest();
    static QString traffic();
    static QString trafficRefresh();
    static QString trafficRemaining(const QString& amount);
    static QString topUp();
    static QString routing();
    static QString routingHintShort();
    static QString routingCategoryAds();
    static QString routingCategoryRussian();
    static QString routingCategoryBanks();
    static QString routingCategoryAdult();
    static QString settings();
    static QString pasteKeyToConnect();
    static QString newServer();
    static QString applyConfiguration();
    static QString getKeyAd();
    static QString addKey();
    static QString serverSearch();
    static QString regularServers();
    static QString checkPing();
    static QString pingNeedsVpnOff();
    static QString pingResult(int available, int total);
    static QString refreshServerList();
    static QString serverActions();
    static QString deleteServer();
    static QString editConfiguration();
    static QString serverDeleted();
    static QString undo();
    static QString configurationSaved();
    static QString serverConfiguration();
    static QString key();
    static QString name();
    static QString cancel();
    static QString save();
    static QString settingsSectionVpn();
    static QString ipv6Support();
    static QString ipv6SupportSubtitle();
    static QString restartVpnToApply();
    static QString configApplied();
    static QString settingsSectionTools();
    static QString connectionLogs();
    static QString support();
    static QString contribute();
    static QString community();
    static QString settingsSectionAbout();
    static QString privacyPolicy();
    static QString termsOfService();
    static QString licenses();
    static QString licensesIntro();
    static QString appVersion(const QString& version);
    static QString coreVersion(const QString& version);
    static QString back();
    static QString logsEmpty();
    static QString logsFilteredOut(int count);
    static QString logsPauseStream();
    static QString logsResumeStream();
    static QString logsScrollToBottom();
    static QString logsStreamPaused();
    static QString logsBufferCleared();
    static QString logsCopied();
    static QString logsCopyToClipboard();
    static QString logsShare();
    static QString logsClearBuffer();
};

}  // namespace kestova
