/*
 * Checks how ServerMapper turns share links into Server values. The remark after "#" gives a
 * country code, a display name and a category. The protocol, the lower-cased host, the port and an
 * optional node name give the identity. Parameterized tables drive fromConfigUrl and
 * withDisplayName, and each row is reported under its own name. Other tests cover subscription
 * order and deduplication, node lookup by canonical link, and renames that must read back as the
 * same server. Tests that count warnings read the process-wide AppLogBuffer, so they clear it
 * before acting.
 */
#include <gtest/gtest.h>

#include <QMap>

#include <map>

#include "core/log/app_log_buffer.h"
#include "data/config_link.h"
#include "data/mappers/server_mapper.h"
#include "link_test_support.h"
#include "links/format_error.h"
#include "links/share_link.h"

namespace kestova {
namespace {

// One row of the remark table. name becomes the gtest test name through the generator lambda, so
// it must be unique and use only letters, digits and underscores. An empty countryCode means no
// country is expected.
struct RemarkCase {
    const char* name;
    QString remark;  // as written after "#"; empty: no remark
    QString countryCode;
    QString displayName;
    QString category;
};

void PrintTo(const RemarkCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerRemark : public ::testing::TestWithParam<RemarkCase> {};

// Builds one trojan link per row and checks the three remark parts. isRegular must hold exactly
// when the category is the default "Обычные".
TEST_P(ServerRemark, GivesCountryNameAndCategory) {
    const RemarkCase& c = GetParam();
    QString link = "trojan://pw@h.com:443";
    // isNull separates QString(), which appends no "#" at all (NoRemark), from "", which appends a
    // bare "#" (EmptyRemark). Both rows expect "Untitled".
    if (!c.remark.isNull()) link += u'#' + c.remark;
    const auto server = ServerMapper::fromConfigUrl(link);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->countryCode(), c.countryCode);
    EXPECT_EQ(server->name(), c.displayName);
    EXPECT_EQ(server->category(), c.category);
    EXPECT_EQ(server->isRegular(), c.category == "Обычные");
}

// Percent-escapes are decoded before splitting, so "de%3AFrankfurt%26Streaming" splits like
// "de:Frankfurt&Streaming". A country needs its colon at index 2 ("x:abc" stays whole) and is
// lower-cased, "DE" becoming "de". The category follows the last "&", so "A&B&C" gives name "A&B"
// and category "C". Parts are trimmed. A blank category becomes the default, and a blank name
// becomes "Untitled" with the country dropped. "+" stays "+". A malformed escape leaves the remark
// undecoded, yet it is still split at the colon.
INSTANTIATE_TEST_SUITE_P(
    Links, ServerRemark,
    ::testing::Values(
        RemarkCase{"CountryNameCategory", "de:Frankfurt&Streaming", "de", "Frankfurt", "Streaming"},
        RemarkCase{"EncodedRemark", "de%3AFrankfurt%26Streaming", "de", "Frankfurt", "Streaming"},
        RemarkCase{"UpperCaseCountry", "DE:Frankfurt", "de", "Frankfurt", "Обычные"},
        RemarkCase{"PrefixOnly", "de:", "", "Untitled", "Обычные"},
        RemarkCase{"PrefixAndBlank", "de:%20", "", "Untitled", "Обычные"},
        RemarkCase{"PrefixOnlyWithCategory", "de:%20%20&Streaming", "", "Untitled", "Streaming"},
        RemarkCase{"DefaultCategoryOtherCase",
                   "Frankfurt&%D0%BE%D0%B1%D1%8B%D1%87%D0%BD%D1%8B%D0%B5", "", "Frankfurt",
                   "Обычные"},
        RemarkCase{"LastAmpersandSplits", "A&B&C", "", "A&B", "C"},
        RemarkCase{"EmptyCategory", "Frankfurt& ", "", "Frankfurt", "Обычные"},
        RemarkCase{"NoRemark", QString(), "", "Untitled", "Обычные"},
        RemarkCase{"EmptyRemark", "", "", "Untitled", "Обычные"},
        RemarkCase{"EncodedBlank", "%20New%20York%20", "", "New York", "Обычные"},
        RemarkCase{"PlusStaysPlus", "a+b", "", "a+b", "Обычные"},
        RemarkCase{"MalformedEscapeLeavesRemark", "us:50%+off", "us", "50%+off", "Обычные"},
        RemarkCase{"ColonNotAtTwo", "x:abc", "", "x:abc", "Обычные"},
        RemarkCase{"AnyTwoCharacters", "%D0%A0%D0%A4:Москва", "рф", "Москва", "Обычные"},
        RemarkCase{"BlanksAroundName", "gb:%20London%20&%20VIP%20", "gb", "London", "VIP"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The link has blanks around it and an upper-case scheme. configUrl is trimmed and its scheme
// lower-cased, host() keeps the host's case, and only id() lower-cases the host, joining protocol,
// host and port with "|".
TEST(ServerMapper, FromConfigUrlFillsEveryField) {
    const auto server = ServerMapper::fromConfigUrl(
        " VLESS://id@Node.Example.COM:8443?type=ws&security=tls#nl:Amsterdam&Gaming ");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->id(), "vless|node.example.com|8443");
    EXPECT_EQ(server->node(), std::nullopt);
    EXPECT_EQ(server->host(), "Node.Example.COM");
    EXPECT_EQ(server->configUrl(),
              "vless://id@Node.Example.COM:8443?type=ws&security=tls#nl:Amsterdam&Gaming");
    EXPECT_EQ(server->countryCode(), "nl");
    EXPECT_EQ(server->name(), "Amsterdam");
    EXPECT_EQ(server->category(), "Gaming");
    EXPECT_FALSE(server->isRegular());

    // An IPv6 host loses its brackets in host() and is lower-cased in id(). The ss scheme appears
    // in id() as "shadowsocks".
    const auto v6 = ServerMapper::fromConfigUrl("ss://YWVzLTEyOC1nY206c2VjcmV0@[2001:DB8::1]:8388");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->id(), "shadowsocks|2001:db8::1|8388");
    EXPECT_EQ(v6->host(), "2001:DB8::1");
}

// The two links differ only in host case and remark, so they are one server: ==, qHash and
// std::hash all agree, which lets Server act as a key in Qt and standard containers. name() still
// comes from each link's own remark.
TEST(ServerMapper, IdentityIgnoresHostCaseAndFollowsNodes) {
    const QString upper = "trojan://pw@HOST.com:443#a";
    const QString lower = "trojan://pw@host.com:443#b";
    const auto a = ServerMapper::fromConfigUrl(upper);
    const auto b = ServerMapper::fromConfigUrl(lower);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id(), b->id());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(qHash(*a), qHash(*b));
    EXPECT_EQ(std::hash<Server>()(*a), std::hash<Server>()(*b));
    EXPECT_NE(a->name(), b->name());

    // Node names are looked up by canonical link, trimmed and lower-cased.
    const ServerNodes nodes{{ServerMapper::canonical(upper), "  Node-A "},
                            {ServerMapper::canonical(lower), "node-b"}};
    // The node becomes a fourth id field, so one host and port under two nodes are two servers.
    const auto na = ServerMapper::fromConfigUrl(upper, nodes);
    const auto nb = ServerMapper::fromConfigUrl(lower, nodes);
    EXPECT_EQ(na->node(), "node-a");
    EXPECT_EQ(na->id(), "trojan|host.com|443|node-a");
    EXPECT_EQ(nb->id(), "trojan|host.com|443|node-b");
    EXPECT_NE(*na, *nb);
    // A blank node name is no node.
    const auto blank = ServerMapper::fromConfigUrl(upper, {{ServerMapper::canonical(upper), "  "}});
    EXPECT_EQ(blank->node(), std::nullopt);
    EXPECT_EQ(blank->id(), "trojan|host.com|443");
}

// The lambda counts only warnings with this exact message, so other entries in the shared buffer
// cannot change the counts.
TEST(ServerMapper, UnmappableLinks) {
    auto& log = AppLogBuffer::instance();
    const auto warnings = [&] {
        int count = 0;
        for (const auto& entry : log.snapshot()) {
            if (entry.level == AppLogLevel::warning &&
                entry.message == "ServerMapper: failed to parse config URL") {
                ++count;
            }
        }
        return count;
    };
    log.clear();
    // No user-info, or only blanks: no server and nothing logged.
    EXPECT_FALSE(ServerMapper::fromConfigUrl("vless://  @h.com:1"));
    EXPECT_EQ(warnings(), 0);
    // Unparsable: no server and exactly one warning, which does not contain the link.
    EXPECT_FALSE(ServerMapper::fromConfigUrl("vless://secret-uuid@h.com"));
    EXPECT_EQ(warnings(), 1);
    // Every buffer entry is checked, not only the warning, so no message may carry the user-info.
    for (const auto& entry : log.snapshot()) {
        EXPECT_FALSE(entry.message.contains("secret-uuid"));
    }
}

// "not a link" and the blank user-info link are skipped. The B.COM trojan link has the first
// link's id because host case is ignored, and "A again" repeats the vless id. The first link of
// each id keeps its place, leaving "First B" then "A".
TEST(ServerMapper, FromSubscriptionKeepsOrderAndDropsDuplicatesAndUnmappable) {
    const QStringList links = {"trojan://pw@b.com:443#First B", "not a link",
                               "vless://id@a.com:443#A",        "trojan://other@B.COM:443#Second B",
                               "vless://  @c.com:443",          "vless://id@a.com:443#A again"};
    const QList<Server> servers = ServerMapper::fromSubscription(links);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].name(), "First B");
    EXPECT_EQ(servers[1].name(), "A");

    // With node names, two links to one host and port are two servers.
    const ServerNodes nodes{{ServerMapper::canonical(links[3]), "second"}};
    const QList<Server> withNodes = ServerMapper::fromSubscription(links, nodes);
    ASSERT_EQ(withNodes.size(), 3);
    EXPECT_EQ(withNodes[2].id(), "trojan|b.com|443|second");
}

// The subscription type belongs to the catalog; the mapper reads it as members or accessors.
struct FieldSubscription {
    QStringList servers;
    QMap<QString, QString> serverNodes;
};
// Exposes the same names as const member functions returning standard containers, so the mapper
// must read either shape.
class AccessorSubscription {
public:
    std::vector<QString> servers() const { return {"trojan://pw@h.com:1#x"}; }
    const std::map<QString, QString>& serverNodes() const { return m_nodes; }

private:
    // Stored upper-case; the test expects "n1", so nodes are lower-cased on this path too.
    std::map<QString, QString> m_nodes{{"trojan://pw@h.com:1#x", "N1"}};
};

// The two links differ only in remark and would share an id without a node. The node on "#y"
// splits them. fromStored finds that node for a single stored link in the same subscription
// object.
TEST(ServerMapper, ReadsSubscriptionObjects) {
    const FieldSubscription fields{{"trojan://pw@h.com:1#x", "trojan://pw@h.com:1#y"},
                                   {{"trojan://pw@h.com:1#y", "n2"}}};
    const auto servers = ServerMapper::fromSubscription(fields);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[1].id(), "trojan|h.com|1|n2");
    EXPECT_EQ(ServerMapper::fromStored("trojan://pw@h.com:1#y", fields)->node(), "n2");

    const AccessorSubscription accessors;
    ASSERT_EQ(ServerMapper::fromSubscription(accessors).size(), 1);
    EXPECT_EQ(ServerMapper::fromSubscription(accessors)[0].node(), "n1");
}

// The canonical form trims the link and drops the "=" padding of the ss user-info. Text that does
// not parse comes back unchanged, blanks included.
TEST(ServerMapper, Canonical) {
    EXPECT_EQ(ServerMapper::canonical(" ss://YWVzLTI1Ni1nY206cGFzcw==@h.com:1 "),
              "ss://YWVzLTI1Ni1nY206cGFzcw@h.com:1");
    EXPECT_EQ(ServerMapper::canonical(" not a link "), " not a link ");
}

// One rename row: the link, the new display name, and the expected canonical result; nullopt means
// withDisplayName refuses the link.
struct RenameCase {
    const char* name;
    QString link;
    QString newName;
    std::optional<QString> expected;  // the canonical link, or nullopt
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.name;
}

class WithDisplayName : public ::testing::TestWithParam<RenameCase> {};

TEST_P(WithDisplayName, ReplacesOnlyTheName) {
    EXPECT_EQ(ServerMapper::withDisplayName(GetParam().link, GetParam().newName),
              GetParam().expected);
}

// Only the name is replaced, and the remark is written back percent-escaped: ":" as %3A, "&" as
// %26, a blank as %20. A name holding "&" gets the default category appended, so "R&D" is not
// later read as name "R" with category "D". An empty name leaves the remark as it was, "+"
// included, but the link still comes back trimmed with its scheme lower-cased. A link with no port
// gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Links, WithDisplayName,
    ::testing::Values(RenameCase{"KeepsCountryAndCategory", "trojan://pw@h.com:1#de:Old&Streaming",
                                 "New", "trojan://pw@h.com:1#de%3ANew%26Streaming"},
                      RenameCase{
                          "NameWithAmpersandGetsDefaultCategory", "trojan://pw@h.com:1#Old", "R&D",
                          "trojan://pw@h.com:1#R%26D%26%D0%9E%D0%B1%D1%8B%D1%87%D0%BD%D1%8B%D0%B5"},
                      RenameCase{"EmptyNameKeepsRemark", " TROJAN://pw@h.com:1#de:Old+One ", "",
                                 "trojan://pw@h.com:1#de:Old+One"},
                      RenameCase{"NoRemark", "vless://id@h.com:1?type=ws", "Fast one",
                                 "vless://id@h.com:1?type=ws#Fast%20one"},
                      RenameCase{"PlusReadsAsBlank", "trojan://pw@h.com:1#us:Old+Name&VIP", "Neu",
                                 "trojan://pw@h.com:1#us%3ANeu%26VIP"},
                      RenameCase{"Unparsable", "trojan://pw@h.com", "New", std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The appended default category makes "R&D" read back whole and regular. A kept country and
// category survive the new name.
TEST(ServerMapper, RenamedServerReadsBack) {
    const auto renamed = ServerMapper::withDisplayName("trojan://pw@h.com:1#Old", "R&D");
    const auto server = ServerMapper::fromConfigUrl(*renamed);
    EXPECT_EQ(server->name(), "R&D");
    EXPECT_TRUE(server->isRegular());

    const auto kept = ServerMapper::withDisplayName("trojan://pw@h.com:1#fr:Old&Gaming", "Paris 2");
    const auto paris = ServerMapper::fromConfigUrl(*kept);
    EXPECT_EQ(paris->countryCode(), "fr");
    EXPECT_EQ(paris->name(), "Paris 2");
    EXPECT_EQ(paris->category(), "Gaming");
}

// A text that begins with U+FEFF keeps it through every reading: a host that lost it on the way
// through the canonical form would make a renamed server another server.
TEST(ServerMapper, RenameKeepsTextsThatBeginWithAByteOrderMark) {
    // The rows cover the vmess user-info form, the vmess JSON form with and without a blank before
    // the mark (trimming removes the blank, not the mark), and a trojan host with a marked remark.
    // The last row puts the mark in a vless host hint, which must not touch host().
    const QString mark(QChar(0xFEFF));
    struct Case {
        QString link;
        QString host;
    };
    const Case cases[] = {
        {"vmess://u@" + mark + "h.com:1", mark + "h.com"},
        {test::vmessLink(R"({"add":"\ufeffh.com","port":"1","id":"u"})"), mark + "h.com"},
        {test::vmessLink(R"({"add":" \ufeffh.com","port":"1","id":" \ufeffu","ps":"\ufeffOld"})"),
         mark + "h.com"},
        {"trojan://pw@" + mark + "h.com:1#%EF%BB%BFOld", mark + "h.com"},
        {"vless://id@h.com:1?type=ws&host=%EF%BB%BFcdn.com#x", "h.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const auto server = ServerMapper::fromConfigUrl(c.link);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->host(), c.host);
        // Each row is renamed to a plain name and to one that itself begins with the mark. The
        // renamed link must keep the id, return the name exactly, and already be in canonical
        // form.
        for (const QString& name : {QString("New"), mark + "Marked"}) {
            const auto renamed = ServerMapper::withDisplayName(c.link, name);
            ASSERT_TRUE(renamed);
            const auto after = ServerMapper::fromConfigUrl(*renamed);
            ASSERT_TRUE(after) << renamed->toStdString();
            EXPECT_EQ(after->id(), server->id());
            EXPECT_EQ(after->name(), name);
            EXPECT_EQ(ServerMapper::canonical(*renamed), *renamed);
        }
    }
}

// A host written with blanks around it in a link's address part is refused, as the core's
// reader refuses it: kept, it would become another host once the vmess JSON form (whose
// members are trimmed) is written, so a rename changed the server.
TEST(ServerMapper, HostsWithBlanksAroundAreRefused) {
    // Each row puts a blank directly before or after the host, including U+3000 and a blank inside
    // IPv6 brackets.
    const QString links[] = {
        "vmess://u@ h.com:1",
        "vmess://u@h.com\u3000:1",
        "vless://id@ h.com:1?type=ws",
        "trojan://pw@h.com :1",
        "ss://YWVzLTEyOC1nY206c2VjcmV0@ h.com:1",
        "vless://id@[ ::1]:1",
    };
    for (const QString& link : links) {
        // Both readers must refuse every row: ConfigLink::parse returns an empty result and
        // ShareLink::parse throws FormatError.
        EXPECT_FALSE(ConfigLink::parse(link)) << link.toStdString();
        EXPECT_THROW(ShareLink::parse(link), FormatError) << link.toStdString();
    }
    // Blanks around the whole link or inside a vmess JSON member are not part of the host.
    EXPECT_EQ(ConfigLink::parse(" vless://id@h.com:1 ")->host(), "h.com");
    EXPECT_EQ(
        ConfigLink::parse(test::vmessLink(R"({"add":" h.com ","port":"1","id":"u"})"))->host(),
        "h.com");
}

}  // namespace
}  // namespace kestova
