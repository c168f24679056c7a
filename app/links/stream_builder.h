#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kestova {

using OptionalText = std::optional<QString>;

// Builds the "streamSettings" object of a link's proxy outbound: the transport and the
// security layer, checked against what the xray core still accepts.
//
// "Absent" values are JSON null inside the object; compact() (xray_profile.h) prunes them when
// the profile document is finished. A text parameter is blank when it is nullopt or empty.
class StreamBuilder {
public:
    // The security step's optional parameters (REALITY and certificate pinning).
    struct SecurityExtras {
        OptionalText publicKey;
        OptionalText shortId;
        OptionalText spiderX;
        OptionalText ech;
        OptionalText pinnedCertSha256;
        OptionalText verifyCertByName;
        OptionalText mldsa65Verify;
    };

    StreamBuilder();

    // Sets "network" and adds the transport's settings member; returns the host hint, the
    // HTTP host the server expects. Throws FormatError for transports the core does not have.
    OptionalText transport(const QString& network, const OptionalText& headerType,
                           const OptionalText& host, const OptionalText& mode,
                           const OptionalText& path, const OptionalText& seed,
                           const OptionalText& serviceName, const OptionalText& extra);

    // Sets "security" and adds its settings member. Throws FormatError for an unknown mode,
    // leaving the object as it was.
    void security(const OptionalText& mode, const OptionalText& alpn,
                  const OptionalText& fingerprint, const QString& serverName,
                  const SecurityExtras& extras = {});

    const nlohmann::ordered_json& settings() const { return m_settings; }
    QString network() const;
    QString securityMode() const;

private:
    nlohmann::ordered_json rawSettings(const OptionalText& headerType, const OptionalText& host,
                                       const OptionalText& path, OptionalText& hostHint) const;

    nlohmann::ordered_json m_settings;
};

}  // namespace kestova
