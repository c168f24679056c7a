#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestova {

// Opens web addresses in the system's handler (the default browser). Used by the footer, the
// settings screen, the key offer, the top-up button and the update dialog; the addresses come
// from build settings and from the vendor's remote configuration.
class ExternalLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // What actually opens an address; QDesktopServices::openUrl unless a test installs its own.
    using Opener = std::function<bool(const QUrl&)>;

    explicit ExternalLinks(QObject* parent = nullptr) : QObject(parent) {}

    // Opens the address and answers whether the system took it. An address that does not
    // parse, is relative or is not a web, mail or Telegram address opens nothing: the
    // addresses may come from outside, and a "file:" one would start a local program.
    Q_INVOKABLE bool launchExternalUrl(const QString& address) const { return launch(address); }

    // The same for addresses the vendor's remote configuration supplies (the update dialog,
    // the key offer, the top-up button): whoever can serve that configuration chooses them, so
    // only https opens.
    Q_INVOKABLE bool launchVendorUrl(const QString& address) const { return launchVendor(address); }

    static bool launch(const QString& address);
    static bool launchVendor(const QString& address);
    // The address as it would be opened, or an invalid QUrl when it would not be.
    static QUrl parse(const QString& address);
    // Installs a replacement opener (an empty one restores the system's).
    static void setOpener(Opener opener);
};

}  // namespace kestova
