#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace kestova {

// The maker's privacy and terms pages in the current language, and the privacy footer's
// paragraph around the two links.
class LegalPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString footerLead READ footerLead NOTIFY languageChanged)
    Q_PROPERTY(QString footerPrivacy READ footerPrivacy NOTIFY languageChanged)
    Q_PROPERTY(QString footerJoin READ footerJoin NOTIFY languageChanged)
    Q_PROPERTY(QString footerTerms READ footerTerms NOTIFY languageChanged)
    Q_PROPERTY(QString footerEnd READ footerEnd NOTIFY languageChanged)

public:
    explicit LegalPages(QObject* parent = nullptr);

    Q_INVOKABLE static QString privacyUrl();
    Q_INVOKABLE static QString termsUrl();

    static QString footerLead();
    static QString footerPrivacy();
    static QString footerJoin();
    static QString footerTerms();
    static QString footerEnd();

signals:
    void languageChanged();
};

}  // namespace kestova
