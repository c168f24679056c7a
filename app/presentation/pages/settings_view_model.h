#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace kestova {

// The settings screen: the IPv6 switch, the addresses of its link rows and the version label.
// Lives as long as the screen; answers that arrive after it is gone are dropped.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ipv6Support READ ipv6Support NOTIFY ipv6SupportChanged)
    // "Version …", and "Xray core …" on a second line when the core version is known; empty
    // until both answers are in.
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)
    Q_PROPERTY(QString contributeUrl READ contributeUrl CONSTANT)
    Q_PROPERTY(QString supportChatUrl READ supportChatUrl CONSTANT)
    Q_PROPERTY(QString communityUrl READ communityUrl CONSTANT)

public:
    explicit SettingsViewModel(QObject* parent = nullptr);

    bool ipv6Support() const { return m_ipv6Support; }
    QString versionText() const { return m_versionText; }
    static QString contributeUrl();
    static QString supportChatUrl();
    static QString communityUrl();

    // Shows the new value at once, stores it, then says whether a restart is needed.
    Q_INVOKABLE void setIpv6Support(bool enabled);

    QCoro::Task<> load();
    QCoro::Task<> storeIpv6Support(bool enabled);
    static QCoro::Task<QString> readVersionText();

signals:
    void ipv6SupportChanged();
    void versionTextChanged();

private:
    void showIpv6Support(bool enabled);

    bool m_ipv6Support = false;
    QString m_versionText;
};

}  // namespace kestova
