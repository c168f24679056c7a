/*
 * Checks addresses before handing them to the system handler or to a replaceable opener held in a
 * function-local static. parse trims the address, parses it strictly and accepts only absolute
 * http, https, mailto and tg addresses, with a host for the web ones. launchVendor further allows
 * only https. Rejections are logged and answered with false.
 */
#include "presentation/external_links.h"

#include <QDesktopServices>

#include "core/log/log_service.h"

namespace kestova {

namespace {

ExternalLinks::Opener& opener() {
    static ExternalLinks::Opener instance;
    return instance;
}

bool supportedScheme(const QString& scheme) {
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("tg");
}

}  // namespace

QUrl ExternalLinks::parse(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !supportedScheme(url.scheme())) return {};
    // A web address without a host is not one a browser can open.
    if (url.scheme().startsWith(QLatin1String("http")) && url.host().isEmpty()) return {};
    return url;
}

namespace {
bool open(const QUrl& url) {
    const ExternalLinks::Opener& replacement = opener();
    // An empty std::function tests false, so a default or cleared opener falls through to
    // QDesktopServices.
    return replacement ? replacement(url) : QDesktopServices::openUrl(url);
}
}  // namespace

bool ExternalLinks::launch(const QString& address) {
    const QUrl url = parse(address);
    if (!url.isValid()) {
        logger().warning(QStringLiteral("External link not opened: not a supported address"));
        return false;
    }
    return open(url);
}

bool ExternalLinks::launchVendor(const QString& address) {
    const QUrl url = parse(address);
    // An http address that parse accepts is still refused here.
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        logger().warning(QStringLiteral("External link not opened: not an https address"));
        return false;
    }
    return open(url);
}

void ExternalLinks::setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

}  // namespace kestova
