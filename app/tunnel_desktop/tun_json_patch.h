#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kestova {

// The TUN service's configuration derived from its template: the proxy outbound pointed at the
// core's SOCKS port, a direct route for the VPN server's own addresses, direct routes for the
// bypassed rule-set categories, the IPv6 choice and the cache file. A pure function of the
// document and what the TUN service found out beforehand (files, interfaces, DNS), so that the
// same inputs always give the same document and the same log lines. The work is done by the
// Qt-free tunpatch::apply (tun_patch_core.h), which the TUN service's guard runs too.
class TunJsonPatch {
public:
    // The system's answer to "is there IPv6?", asked only when IPv6 is wanted.
    struct Ipv6Availability {
        bool available = true;
        // Why the system could not tell (then not available).
        std::optional<QString> failure;
    };

    // The VPN server as the address bypass sees it.
    struct ServerAddresses {
        // The server host from the share link (an IPv6 literal without brackets); absent when the
        // link has none or did not parse.
        std::optional<QString> host;
        // Why the share link did not parse.
        std::optional<QString> linkFailure;
        // For a host name: the addresses the lookup found, in text form.
        QStringList resolved;
        // For a host name: why the lookup failed.
        std::optional<QString> lookupFailure;
    };

    struct Inputs {
        int socksPort = 10808;
        // The writable directory, where the service keeps "cache.db".
        QString writableDir;
        QStringList bypassRuleSets;
        // The tags whose "srss/<tag>.srs" the resources directory holds.
        QSet<QString> bundledRuleSets;
        bool ipv6Enabled = true;
        Ipv6Availability ipv6;
        ServerAddresses server;
        // The TUN device's name, when the template's must not be used as it is (services of
        // several users on one machine each need their own device).
        std::optional<QString> tunInterfaceName;
        // The file the service itself writes its log to ("log"."output"), when its standard
        // output does not reach "singbox.log" (the systemd unit sends it to the journal).
        std::optional<QString> logOutput;
    };

    struct Result {
        // The document to write; absent when the patch failed (the file is then left as it is).
        std::optional<nlohmann::ordered_json> document;
        // The patch's log lines in order; a failure ends them with its "[TUN] Error updating
        // tun.json: " line.
        QStringList log;
    };

    static Result apply(nlohmann::ordered_json document, const Inputs& inputs);

    // Whether a host is an address literal (dotted IPv4 or anything with a colon), which needs
    // no lookup.
    static bool isAddressLiteral(const QString& host);

    // ---- Steps of apply(); both change the document in place and fail on a member of the wrong
    // type where the patch must not go on.
    static void _applyRuleSetBypass(nlohmann::ordered_json& document, const QStringList& tags,
                                    const QSet<QString>& bundled, QStringList& log);
    static void _applyIpv6Policy(nlohmann::ordered_json& document, bool ipv6);
};

}  // namespace kestova
