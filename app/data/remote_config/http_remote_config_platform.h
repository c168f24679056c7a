#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QMap>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/remote_config_platform.h"

namespace kestova {

class HttpClient;

struct HttpRemoteConfigTimings {
    // How often the address is asked whether the values changed.
    std::chrono::milliseconds pollInterval{std::chrono::seconds(600)};
    // The fetch time-out until settings give another.
    std::chrono::milliseconds fetchTimeout{std::chrono::seconds(60)};
};

// Remote configuration served over HTTP(S): the address answers GET with a JSON object whose
// members are the parameters, each a text. The address is polled for changes; the last
// activated values are kept in a small file so that a start without network still has them.
class HttpRemoteConfigPlatform : public RemoteConfigPlatform {
    Q_OBJECT
public:
    using Timings = HttpRemoteConfigTimings;
    // The product's timings; $KESTOVA_REMOTE_CONFIG_POLL_SECONDS (whole seconds, 1 to a week)
    // overrides the poll interval.
    static Timings timingsFromEnvironment();

    // Bodies beyond this are refused.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;
    // The file in the data folder that keeps the last activated values.
    static QString storeFileName() { return QStringLiteral("remote_config.json"); }

    // `dataDir` names the folder for the kept values; it is asked once, at initialise.
    HttpRemoteConfigPlatform(std::shared_ptr<HttpClient> http, std::function<QString()> dataDir,
                             Timings timings = timingsFromEnvironment(), QObject* parent = nullptr);
    ~HttpRemoteConfigPlatform() override;

    // Fails when the options name no https address (http only for a loopback address).
    QCoro::Task<> initialize(RemoteConfigOptions options) override;
    QCoro::Task<> setConfigSettings(RemoteConfigSettings settings) override;
    QCoro::Task<> fetch() override;
    QCoro::Task<bool> activate() override;
    QString getString(const QString& key) const override;

    // Reads a served body: a JSON object; members that are not texts are left out (with a
    // warning). Throws when the body is not JSON or not an object.
    static QMap<QString, QString> parseParameters(const QByteArray& body);

private:
    struct Snapshot {
        QMap<QString, QString> values;
        QByteArray etag;  // of the body the values came from
        bool operator==(const Snapshot&) const = default;
    };

    QCoro::Task<> download();
    QCoro::Task<> transfer();
    QCoro::Task<> poll();
    void loadKept();
    void keep(const Snapshot& snapshot) const;

    std::shared_ptr<HttpClient> m_http;
    std::function<QString()> m_dataDir;
    Timings m_timings;
    RemoteConfigSettings m_settings;
    QUrl m_endpoint;  // empty until initialised
    QString m_storePath;
    Snapshot m_active;
    Snapshot m_fetched;
    std::optional<QElapsedTimer> m_lastDownload;
    std::optional<QFuture<void>> m_transfer;  // the request in flight, shared by fetch and poll
    QTimer m_poll;
};

}  // namespace kestova
