// "kestova-cli tun-json" end to end: what it prints is what the guard accepts, for a table of
// the client's inputs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace kestova {
namespace {

using Json = nlohmann::ordered_json;

// exitCode stays -1 only when run gives up waiting, since run then returns a default Result; in
// that case out and err are empty too.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program with the caller's environment plus KESTOVA_DATA_DIR set to dataDir, feeds
// input on standard input, and waits at most 60 s for it to end.
Result run(const QString& program, const QStringList& args, const QString& dataDir,
           const QByteArray& input = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTOVA_DATA_DIR", dataDir);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    process.write(input);
    // Closing the write channel gives the child end-of-input; the guard reads its document from
    // "-" to the end and would otherwise wait until the timeout.
    process.closeWriteChannel();
    // A process that does not end yields exitCode -1, so the exit-code assertions fail instead of
    // the test hanging.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

class KestovaCliTunJson : public testing::Test {
protected:
    // Lays out app/ with the copied template and an empty srss/geoip-ru.srs, plus data/ as the
    // data folder; only geoip-ru has a rule-set file here.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/app/srss"));
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/data"));
        QFile(dir.path() + "/app/srss/geoip-ru.srs").open(QIODevice::WriteOnly);
        ASSERT_TRUE(QFile::copy(KESTOVA_SOURCE_DIR "/resources/tun.template.json", templatePath()));
    }
    QString templatePath() const { return dir.path() + "/app/tun.template.json"; }
    QString dataDir() const { return dir.path() + "/data"; }

    // The template path always comes first, so each case lists only its own options; check runs
    // the guard's "check" on the same template with "-" as the document path.
    Result tunJson(const QStringList& options) const {
        return run(KESTOVA_CLI_PATH,
                   QStringList{"tun-json", "--template", templatePath()} + options, dataDir());
    }
    Result check(const QByteArray& document) const {
        return run(KESTOVA_TUN_GUARD_PATH, {"check", templatePath(), "-"}, dataDir(), document);
    }

    QTemporaryDir dir;
};

// Every case keeps the port value at index 1, which the loop reads back. The cases cover IPv4 and
// IPv6 servers, ports 1 and 65535, "--ipv6 off", a bypass list naming a category with no file, and
// a text that is no link; all must exit 0.
TEST_F(KestovaCliTunJson, PrintsWhatTheGuardAccepts) {
    const QList<QStringList> cases = {
        {"--socks-port", "10808", "--link",
         "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a"},
        {"--socks-port", "1", "--link",
         "trojan://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@[2001:db8::5]:443#b", "--ipv6", "off"},
        {"--socks-port", "65535", "--link",
         "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.9:443#c", "--bypass",
         "geoip-ru,geoip-xx"},
        {"--socks-port", "20000", "--link", "not a link"},
    };
    for (const QStringList& options : cases) {
        const Result printed = tunJson(options);
        ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
        const Json document = Json::parse(printed.out.toStdString());
        // For example, "10808" becomes 10808 and must appear as outbounds[0].server_port.
        const int port = options[1].toInt();
        EXPECT_EQ(document["outbounds"][0]["server_port"], port);
        // The cache file must sit in the folder given by KESTOVA_DATA_DIR, not in the template's
        // folder.
        EXPECT_EQ(document["experimental"]["cache_file"]["path"],
                  (dataDir() + "/cache.db").toStdString());

        // The printed bytes go to the guard unchanged, and the verdict must be exactly
        // "accepted\n".
        const Result verdict = check(printed.out);
        EXPECT_EQ(verdict.exitCode, 0) << options.join(' ').toStdString() << "\n"
                                       << verdict.out.toStdString();
        EXPECT_EQ(verdict.out, "accepted\n");
    }

    // The same document, one member further, is not the client's.
    Json changed = Json::parse(tunJson(cases[0]).out.toStdString());
    changed["route"]["rules"][0]["ip_cidr"] = {"0.0.0.0/1"};
    const Result refused = check(QByteArray::fromStdString(changed.dump(2)));
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.out, "refused: route.rules[0].ip_cidr holds more than one server address\n");
}

// rules[0] sends the server's own /32 direct and rules[4] sends the bypassed rule set direct; the
// rules between them are not checked here.
TEST_F(KestovaCliTunJson, BypassedCategoriesAndTheServerRouteDirect) {
    const Result printed = tunJson(
        {"--socks-port", "10808", "--link",
         "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443#a", "--bypass", "geoip-ru"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    const Json rules = Json::parse(printed.out.toStdString())["route"]["rules"];
    EXPECT_EQ(rules[0], (Json{{"outbound", "direct"}, {"ip_cidr", {"203.0.113.7/32"}}}));
    EXPECT_EQ(rules[4], (Json{{"outbound", "direct"}, {"rule_set", {"geoip-ru"}}}));
}

// Exit code 64 is the usage error. The cases are port 0, a missing --link, an unknown --ipv6 value
// and an unknown option. "x" passes as a link elsewhere, so in the last two cases only the extra
// option can cause the error.
TEST_F(KestovaCliTunJson, WrongArgumentsAreAUsageError) {
    for (const QStringList& options : QList<QStringList>{
             {"--socks-port", "0", "--link",
              "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443"},
             {"--socks-port", "10808"},
             {"--socks-port", "10808", "--link", "x", "--ipv6", "maybe"},
             {"--socks-port", "10808", "--link", "x", "--colour", "red"},
         }) {
        // The options are joined into the failure message so the failing case can be identified.
        EXPECT_EQ(tunJson(options).exitCode, 64) << options.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace kestova
