#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/log/app_log_buffer.h"
#include "services/deeplink_service.h"
#include "support/qt_printers.h"

namespace kestova {
namespace {

// Collects only the message text of each buffered entry, in buffer order, so tests can compare
// exact lines without timestamps or levels.
QStringList logMessages() {
    QStringList messages;
    for (const auto& entry : AppLogBuffer::instance().snapshot()) messages.append(entry.message);
    return messages;
}

// Builds a configure link by plain concatenation, with no escaping, so each table case controls
// exactly which raw or percent-encoded bytes reach the parser.
QString configure(const QString& url) {
    return QStringLiteral("kestova://configure?url=") + url;
}

// The expected reading of a link: configure with an address, toggle, or ignored, which the service
// only logs.
enum class Reading { configure, toggle, ignored };

struct LinkCase {
    const char* name;
    QString link;
    Reading reading;
    // Left empty for toggle and ignored cases, where extractConfigureUrl must give nullopt rather
    // than an empty string.
    QString address;  // for a configure link
};
// Makes gtest print only the case name in test names and failures, instead of dumping the struct,
// which matters for the cases holding links of tens of thousands of characters.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class DeeplinkClassification : public ::testing::TestWithParam<LinkCase> {};

// Each link is read as the table says, and handling it leaves exactly its one log line and
// its kept value (nobody listens).
TEST_P(DeeplinkClassification, ReadsTheLinkAndKeepsItUntilSomeoneListens) {
    const LinkCase& c = GetParam();
    // The static classifiers are checked first, without a service, so a mismatch points at parsing
    // rather than at keeping or logging.
    EXPECT_EQ(DeeplinkService::isToggleUri(c.link), c.reading == Reading::toggle);
    EXPECT_EQ(DeeplinkService::extractConfigureUrl(c.link),
              c.reading == Reading::configure ? std::optional<QString>(c.address) : std::nullopt);

    // Cleared just before the service is built, so the size check below counts only what this one
    // receiveLink logs.
    AppLogBuffer::instance().clear();
    DeeplinkService service;
    // Started with no signal connections, so a handled link is kept rather than emitted;
    // DeeplinkFlow covers the listener case.
    service.start();
    service.receiveLink(c.link);
    const QStringList messages = logMessages();
    ASSERT_EQ(messages.size(), 1);
    switch (c.reading) {
        case Reading::configure:
            EXPECT_EQ(messages[0], QStringLiteral("Configure URL received"));
            EXPECT_EQ(service.latestConfigureUrl(), c.address);
            EXPECT_FALSE(service.pendingToggle());
            break;
        case Reading::toggle:
            EXPECT_EQ(messages[0], QStringLiteral("Toggle requested from widget"));
            EXPECT_TRUE(service.pendingToggle());
            EXPECT_EQ(service.latestConfigureUrl(), std::nullopt);
            break;
        case Reading::ignored:
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ignored URI: ")));
            // Short links must appear verbatim after the prefix. For longer ones, such as the huge
            // case, only the prefix and a total under 600 characters are checked, so an oversized
            // URI is logged shortened, not whole.
            if (c.link.size() <= 512) {
                EXPECT_EQ(messages[0], QStringLiteral("Ignored URI: ") + c.link);
            }
            EXPECT_LT(messages[0].size(), 600);
            EXPECT_FALSE(service.pendingToggle());
            EXPECT_EQ(service.latestConfigureUrl(), std::nullopt);
            break;
    }
}

const QString sub = QStringLiteral("https://sub.example/s/abc");
// The 60000-character tail is accepted and the 70000-character one is ignored, so the service's
// size limit lies between these two link lengths.
const QString hugeAddress = QStringLiteral("https://sub.example/") + QString(70000, u'a');
const QString largeAddress = QStringLiteral("https://sub.example/") + QString(60000, u'a');

// The cases lay out the parsing rules. Scheme and host match case-insensitively. The url value is
// percent-decoded, with plus read as space, then trimmed. An encoded ampersand or plus stays
// inside the address, the last url parameter wins, and UTF-8 escapes give the same text as raw
// Unicode. A blank value, a bad or cut escape, invalid UTF-8, a wrong scheme or host, a missing //
// or an oversized link is ignored.
INSTANTIATE_TEST_SUITE_P(
    Deeplink, DeeplinkClassification,
    ::testing::Values(
        LinkCase{"encoded", configure("https%3A%2F%2Fsub.example%2Fs%2Fabc"), Reading::configure,
                 sub},
        LinkCase{"plain", configure(sub), Reading::configure, sub},
        LinkCase{"upper_case_scheme_and_host", QStringLiteral("KESTOVA://Configure?url=") + sub,
                 Reading::configure, sub},
        LinkCase{"trimmed_and_plus_is_space", configure("+%20" + sub + "+%0A"), Reading::configure,
                 sub},
        LinkCase{"escaped_ampersand_stays_in_the_address",
                 configure("https://a.example/?a=1%26b=2"), Reading::configure,
                 "https://a.example/?a=1&b=2"},
        LinkCase{"escaped_plus", configure("https://a.example/a%2Bb"), Reading::configure,
                 "https://a.example/a+b"},
        LinkCase{"last_url_counts", QStringLiteral("kestova://configure?url=first&x=1&url=") + sub,
                 Reading::configure, sub},
        LinkCase{"utf8_escapes", configure("https://a.example/%D0%BA%D0%BB%D1%8E%D1%87"),
                 Reading::configure, QStringLiteral("https://a.example/ключ")},
        LinkCase{"unicode_text", configure(QStringLiteral("https://a.example/ключ")),
                 Reading::configure, QStringLiteral("https://a.example/ключ")},
        LinkCase{"large_but_within_the_cap", configure(largeAddress), Reading::configure,
                 largeAddress},
        LinkCase{"toggle", QStringLiteral("kestova://toggle"), Reading::toggle, {}},
        LinkCase{"toggle_upper_case", QStringLiteral("Kestova://TOGGLE"), Reading::toggle, {}},
        LinkCase{"toggle_with_query",
                 QStringLiteral("kestova://toggle?from=widget"),
                 Reading::toggle,
                 {}},
        LinkCase{"empty", QString(), Reading::ignored, {}},
        LinkCase{"blank_url", configure(QString()), Reading::ignored, {}},
        LinkCase{"whitespace_url", configure("+%20%09+"), Reading::ignored, {}},
        LinkCase{"no_query", QStringLiteral("kestova://configure"), Reading::ignored, {}},
        LinkCase{"other_parameter",
                 QStringLiteral("kestova://configure?uri=") + sub,
                 Reading::ignored,
                 {}},
        LinkCase{"garbled_escape", configure("https://a.example/%ZZ"), Reading::ignored, {}},
        LinkCase{"cut_escape", configure("https://a.example/%E"), Reading::ignored, {}},
        LinkCase{"invalid_utf8", configure("https://a.example/%C3%28"), Reading::ignored, {}},
        LinkCase{"lone_continuation_byte", configure("%80"), Reading::ignored, {}},
        LinkCase{
            "other_scheme", QStringLiteral("https://configure?url=") + sub, Reading::ignored, {}},
        LinkCase{"other_host", QStringLiteral("kestova://import?url=") + sub, Reading::ignored, {}},
        LinkCase{"no_host", QStringLiteral("kestova:configure?url=") + sub, Reading::ignored, {}},
        LinkCase{"garbled_toggle", QStringLiteral("kestova://toggle%G1"), Reading::ignored, {}},
        LinkCase{"huge", configure(hugeAddress), Reading::ignored, {}}));

// The service is a fixture member, so it exists unstarted when each test body begins, which the
// first flow test relies on; SetUp clears the shared log first.
class DeeplinkFlow : public ::testing::Test {
protected:
    void SetUp() override { AppLogBuffer::instance().clear(); }
    DeeplinkService service;
};

TEST_F(DeeplinkFlow, LinksBeforeAnyListenerAreKeptUntilTaken) {
    // The start link and a second start's link arrive before start(): nothing happens yet.
    service.receiveLink(configure("https://first.example/s"));
    // Both links are held until start(), so nothing is logged or kept yet.
    service.receiveLink(configure("https://second.example/s"));
    EXPECT_TRUE(logMessages().isEmpty());
    EXPECT_EQ(service.latestConfigureUrl(), std::nullopt);

    // start() handles the held links in arrival order, so both are logged and the second address
    // replaces the first as the kept value.
    service.start();
    EXPECT_EQ(logMessages(), QStringList({"Configure URL received", "Configure URL received"}));
    EXPECT_EQ(service.latestConfigureUrl(), QStringLiteral("https://second.example/s"));
    service.receiveLink(QStringLiteral("kestova://toggle"));
    service.receiveLink(QStringLiteral("kestova://toggle"));
    // No replay here: the log stays at two configure lines plus two toggle lines.
    service.start();  // once only: nothing is handled again
    EXPECT_EQ(logMessages().size(), 4);

    // The listener takes what was kept, once.
    EXPECT_EQ(service.takeLatestConfigureUrl(), QStringLiteral("https://second.example/s"));
    // Taking clears the kept address, so a second take finds nothing.
    EXPECT_EQ(service.takeLatestConfigureUrl(), std::nullopt);
    // Two toggles were received, but the pending toggle is a single flag, so one take consumes
    // both.
    EXPECT_TRUE(service.takePendingToggle());
    EXPECT_FALSE(service.takePendingToggle());
}

TEST_F(DeeplinkFlow, ListenersGetLinksAtOnceAndNothingIsKept) {
    // These two links are kept before any spy connects; links that arrive later, while someone
    // listens, must clear them.
    service.start();
    service.receiveLink(configure("https://early.example/s"));
    service.receiveLink(QStringLiteral("kestova://toggle"));
    {
        // QSignalSpy connects to the signal, so the service has a listener for exactly as long as
        // the spies live in this block.
        QSignalSpy addresses(&service, &DeeplinkService::configureUrlReceived);
        QSignalSpy toggles(&service, &DeeplinkService::toggleRequested);
        // What arrives while someone listens clears what was kept for a later listener.
        service.receiveLink(configure("https://now.example/s"));
        service.receiveLink(QStringLiteral("kestova://toggle"));
        service.receiveLink(QStringLiteral("kestova://toggle"));
        ASSERT_EQ(addresses.count(), 1);
        EXPECT_EQ(addresses[0][0].toString(), QStringLiteral("https://now.example/s"));
        EXPECT_EQ(toggles.count(), 2);  // toggles are not merged
        // Emitting dropped the values kept from the early configure and toggle links, so a later
        // listener does not get them a second time.
        EXPECT_EQ(service.latestConfigureUrl(), std::nullopt);
        EXPECT_FALSE(service.pendingToggle());
    }
    // Once the listener is gone, links are kept again.
    service.receiveLink(configure("https://later.example/s"));
    EXPECT_EQ(service.latestConfigureUrl(), QStringLiteral("https://later.example/s"));
}

}  // namespace
}  // namespace kestova
