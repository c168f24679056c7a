// The fetched-body reader and the stored-subscription reader: whatever a subscription service
// sends, a body that is accepted is saved in a form that reads back equal, and a stored
// document that reads is saved again unchanged.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/mappers/server_mapper.h"
#include "data/models/stored_subscription.h"
#include "data/repositories/subscription_repository.h"
#include "fuzz_support.h"

namespace {

using kestova::StoredSubscription;

// As the repository stores it: the document's JSON text in the preferences.
QString saved(const StoredSubscription& subscription) {
    return QString::fromStdString(subscription.toJson().dump());
}

StoredSubscription readBack(const QString& stored) {
    const QByteArray utf8 = stored.toUtf8();
    try {
        return StoredSubscription::fromJson(nlohmann::json::parse(utf8.begin(), utf8.end()));
    } catch (const std::exception& error) {
        kestova::fuzz::fail(std::string("a saved subscription does not read back: ") +
                            error.what() + " in " + stored.toStdString());
    }
}

void checkSavedReadsBackEqual(const StoredSubscription& subscription) {
    const QString text = saved(subscription);
    const StoredSubscription again = readBack(text);
    FUZZ_CHECK(again == subscription, "a saved subscription reads back different: " +
                                          text.toStdString() + " -> " + saved(again).toStdString());
    (void)kestova::ServerMapper::fromSubscription(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto fetched = kestova::SubscriptionRepository::parseBody(
        body, QUrl(QStringLiteral("https://sub.example/s/token")), true);
    if (fetched.isSuccess()) checkSavedReadsBackEqual(*fetched.subscription);

    // The same bytes as a stored document (what another version, or a damaged file, left).
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_discarded()) {
        try {
            checkSavedReadsBackEqual(StoredSubscription::fromJson(doc));
        } catch (const kestova::SubscriptionFormatError&) {
            // An unreadable document is reported as one; only what reads must survive saving.
        }
    }
    kestova::fuzz::checkLogLines();
    return 0;
}
