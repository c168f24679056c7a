// kestova-cli: command-line access to the link tools for users and scripts.

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

#include "data/config_link.h"
#include "data/mappers/server_mapper.h"
#include "links/format_error.h"
#include "links/json_text.h"
#include "links/link_codec.h"
#include "links/link_log.h"
#include "links/xray_profile.h"
#include "probe_command.h"

using namespace kestova;
using nlohmann::ordered_json;

namespace {

// sysexits.h values, so scripts can tell a bad invocation from a bad link.
constexpr int exitNoResult = 1;
// Exit code 2 means the link itself was rejected: either main caught a FormatError, or the engine
// module returned kestovaCliProbeRejected.
constexpr int exitRejected = 2;
// Exit code 3 is returned only by probe, when the measured delay is negative.
constexpr int exitUnreachable = 3;
constexpr int exitUsage = 64;
// Exit code 70 covers three cases: an engine module that cannot be loaded, a failed tun-json
// write, and any other std::exception caught in main.
constexpr int exitInternal = 70;

// The help command writes this text to standard output and exits with 0. Every usage error writes
// it to standard error instead.
constexpr char usageText[] = R"(Usage: kestova-cli COMMAND ARGUMENTS

The link tools of Kestova VPS. Each command writes one result to standard output, ending with one
line feed. JSON objects list their keys in the order shown.

Commands:
  profile LINK
      The xray core's configuration document for the share link LINK (vless, vmess, trojan,
      ss or socks), as the client writes it: JSON indented by two spaces.
  probe-profile LINK PORT
      The document used to probe LINK, with one HTTP inbound on PORT (1-65535) instead of the
      SOCKS one and without the statistics API, as compact JSON.
  probe LINK
      Measures the server of LINK as the app does: starts a short-lived xray core from the
      resources folder with the probe document, sends one request through it to the
      connectivity check and prints the milliseconds until the answer, or -1 when the server
      could not be reached within 10 s. The resources folder is this program's own
      (KESTOVA_RESOURCES_DIR on Linux), the connectivity check the build's
      (KESTOVA_CONNECTIVITY_URL). Why a probe failed is written to standard error.
  detect TEXT
      The kind of TEXT: vless, vmess, trojan, shadowsocks, subscriptionUrl or unknown.
  config-link LINK
      The catalog's reading of LINK as compact JSON:
      {"scheme","userInfo","host","port","query","rawRemark","remark","raw","format"}
      where "raw" is the canonical link and "format" the readable one (it shows shadowsocks
      credentials in clear). Prints null when LINK is not a readable server link.
  server LINK [NODES_JSON]
      The catalog server for LINK as compact JSON:
      {"id","node","countryCode","name","category","host","configUrl","isRegular"}
      NODES_JSON is an optional JSON object mapping canonical links to node names. Prints null
      when LINK gives no server.
  rename LINK NAME
      LINK in canonical form with the name inside its remark replaced by NAME (the country
      prefix and the category are kept). Prints null when LINK does not parse.
  tun-json --template T --socks-port N --link LINK [--bypass TAG,...] [--ipv6 on|off]
      The TUN service's "tun.json" as the client writes it before a start, from the template T,
      for a core on SOCKS port N (1-65535) and the server of LINK (its host name is resolved),
      with the bypass categories TAG (rule sets "srss/<TAG>.srs" beside T) and the IPv6 choice
      (default on; off when the machine has no IPv6), for this user's data folder: JSON indented
      by two spaces. kestova-tun-guard accepts exactly such documents.
  --help
      This text.

Exit status:
  0   success
  1   no result: config-link, server or rename printed null
  2   the link was rejected (profile, probe-profile, probe); standard error has
      "error: <message>"
  3   probe printed -1: the server could not be reached
  64  unknown command or wrong arguments; this text goes to standard error

Link parameters that are dropped or ignored, and other warnings, are written to standard error
as "warning: <message>".
)";

// Encodes the text as UTF-8 and appends exactly one line feed. fwrite passes the bytes through
// unchanged, since main switches the streams to binary mode on Windows.
void writeLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Serialises the value with writeJson and ends it with one line feed, like any other line.
void writeLine(std::FILE* stream, const ordered_json& value) {
    writeLine(stream, writeJson(value));
}

// An optional "error: reason" line comes before the full usage text. The result is always 64, so
// callers can return it directly.
int usageError(const QString& reason = {}) {
    if (!reason.isEmpty()) writeLine(stderr, QStringLiteral("error: ") + reason);
    std::fputs(usageText, stderr);
    return exitUsage;
}

// Prints the literal null with status 1, so scripts can tell "no result" from a rejection or a
// failure.
int printNull() {
    writeLine(stdout, QStringLiteral("null"));
    return exitNoResult;
}

ordered_json text(const QString& value) {
    return jsonText(value);
}

ordered_json optionalText(const std::optional<QString>& value) {
    return jsonText(value);
}

int profile(const QString& link) {
    writeLine(stdout, XrayProfile::fromLink(link));
    return 0;
}

int probeProfile(const QString& link, const QString& portText) {
    const auto port = codec::parsePort(portText);
    // Port 0 is refused here even when parsePort accepts the text, since the document needs a real
    // inbound port.
    if (!port || *port == 0) {
        return usageError(QStringLiteral("PORT must be a number from 1 to 65535"));
    }
    writeLine(stdout, XrayProfile::probeProfile(link, *port));
    return 0;
}

// A function of the engine module, which is loaded only when a command needs it (see
// probe_command.h), from this program's own folder; null, with the reason written, when it
// cannot be loaded.
template <typename Function>
Function engineFunction(const char* symbol) {
    // QLibrary adds the platform's library prefix and suffix. Its destructor does not unload the
    // module, so the resolved pointer stays usable after this function returns.
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/kestova-cli-probe"));
    const auto function = reinterpret_cast<Function>(module.resolve(symbol));
    if (!function) writeLine(stderr, QStringLiteral("error: ") + module.errorString());
    return function;
}

int probe(const QString& link) {
    // A link the probe cannot use is rejected as in the other commands; the probe reads it
    // again, so its warnings are written only this once.
    XrayProfile::probeProfile(link, 1);

    // The engine module is loaded only after the link has passed the check above.
    const auto probeLink = engineFunction<KestovaCliProbeFunction>(kestovaCliProbeSymbol);
    if (!probeLink) return exitInternal;
    const int delay = probeLink(link.toUtf8().constData());
    // The two sentinel results are handled before printing, so they never reach standard output.
    if (delay == kestovaCliProbeRejected) return exitRejected;
    if (delay == kestovaCliProbeFailed) return exitInternal;
    writeLine(stdout, QString::number(delay));
    // Any other negative value is printed and mapped to 3, as the usage text promises for an
    // unreachable server.
    return delay >= 0 ? 0 : exitUnreachable;
}

// args[0] is "tun-json", so options are read as name-value pairs from index 1. For "--template t
// --socks-port 1080 --link L", i takes the values 1, 3 and 5.
int tunJson(const QStringList& args) {
    std::optional<QString> templatePath, portText, link, bypass, ipv6Text;
    for (qsizetype i = 1; i < args.size(); i += 2) {
        // A trailing option name with no value after it is a usage error.
        if (i + 1 >= args.size()) return usageError(args[i] + QStringLiteral(" needs a value"));
        const QString& name = args[i];
        // Each option name maps to its own slot. An unknown name gives a null slot.
        std::optional<QString>* slot = name == u"--template"     ? &templatePath
                                       : name == u"--socks-port" ? &portText
                                       : name == u"--link"       ? &link
                                       : name == u"--bypass"     ? &bypass
                                       : name == u"--ipv6"       ? &ipv6Text
                                                                 : nullptr;
        // Rejects an unknown option, and also a repeated one whose slot is already filled (for
        // example, two --link options).
        if (!slot || *slot) return usageError(QStringLiteral("unexpected option ") + name);
        *slot = args[i + 1];
    }
    if (!templatePath || !portText || !link) {
        return usageError(QStringLiteral("tun-json needs --template, --socks-port and --link"));
    }
    const auto port = codec::parsePort(*portText);
    if (!port || *port == 0) {
        return usageError(QStringLiteral("--socks-port must be a number from 1 to 65535"));
    }
    // --ipv6 is optional, but when given it must be exactly on or off.
    if (ipv6Text && *ipv6Text != u"on" && *ipv6Text != u"off") {
        return usageError(QStringLiteral("--ipv6 must be on or off"));
    }
    const auto write = engineFunction<KestovaCliTunJsonFunction>(kestovaCliTunJsonSymbol);
    if (!write) return exitInternal;
    // A missing --bypass is passed as an empty string. IPv6 is turned off only by an explicit
    // "--ipv6 off".
    const int result =
        write(templatePath->toUtf8().constData(), *port, link->toUtf8().constData(),
              bypass.value_or(QString()).toUtf8().constData(), !(ipv6Text && *ipv6Text == u"off"));
    // Every non-zero engine result becomes 70. The module writes its own reason to standard error.
    return result == 0 ? 0 : exitInternal;
}

int configLink(const QString& linkText) {
    const auto link = ConfigLink::parse(linkText);
    if (!link) return printNull();
    // The query starts as an empty object, so a link without parameters prints {} rather than
    // null.
    ordered_json query = ordered_json::object();
    for (const auto& [key, value] : link->query()) query[key.toStdString()] = text(value);
    // ordered_json keeps insertion order, so the keys appear in the order documented in the usage
    // text.
    writeLine(stdout, ordered_json{{"scheme", text(link->scheme().name())},
                                   {"userInfo", text(link->userInfo())},
                                   {"host", text(link->host())},
                                   {"port", link->port()},
                                   {"query", std::move(query)},
                                   {"rawRemark", optionalText(link->rawRemark())},
                                   {"remark", text(link->remark())},
                                   {"raw", text(link->toRawLink())},
                                   {"format", text(link->format())}});
    return 0;
}

int server(const QString& link, const std::optional<QString>& nodesJson) {
    ServerNodes nodes;
    if (nodesJson) {
        // Invalid JSON and any non-object value both become a usage error (64), not a null result.
        const auto parsed = parseExternalJson(nodesJson->toStdString()).value;
        if (!parsed || !parsed->is_object()) {
            return usageError(QStringLiteral("NODES_JSON must be a JSON object"));
        }
        for (const auto& [key, value] : parsed->items()) {
            // Entries whose value is not a string are skipped silently.
            if (value.is_string()) {
                nodes.insert(QString::fromStdString(key),
                             QString::fromStdString(value.get<std::string>()));
            }
        }
    }
    const auto server = ServerMapper::fromConfigUrl(link, nodes);
    if (!server) return printNull();
    writeLine(stdout, ordered_json{{"id", text(server->id())},
                                   {"node", optionalText(server->node())},
                                   {"countryCode", text(server->countryCode())},
                                   {"name", text(server->name())},
                                   {"category", text(server->category())},
                                   {"host", text(server->host())},
                                   {"configUrl", text(server->configUrl())},
                                   {"isRegular", server->isRegular()}});
    return 0;
}

int rename(const QString& link, const QString& name) {
    const auto renamed = ServerMapper::withDisplayName(link, name);
    if (!renamed) return printNull();
    writeLine(stdout, *renamed);
    return 0;
}

// Each command must come with its exact argument count. For example, "profile A B" falls through
// to the usage error.
int run(const QStringList& args) {
    if (args.isEmpty()) return usageError();
    const QString& command = args[0];
    const qsizetype count = args.size() - 1;
    // --help or -h followed by anything else is treated as wrong usage.
    if (command == u"--help" || command == u"-h") {
        if (count != 0) return usageError();
        std::fputs(usageText, stdout);
        return 0;
    }
    if (command == u"profile" && count == 1) return profile(args[1]);
    if (command == u"probe-profile" && count == 2) return probeProfile(args[1], args[2]);
    if (command == u"probe" && count == 1) return probe(args[1]);
    if (command == u"detect" && count == 1) {
        writeLine(stdout, LinkScheme::detect(args[1]).name());
        return 0;
    }
    if (command == u"config-link" && count == 1) return configLink(args[1]);
    // NODES_JSON is optional, so server accepts either one or two arguments.
    if (command == u"server" && (count == 1 || count == 2)) {
        return server(args[1], count == 2 ? std::optional(args[2]) : std::nullopt);
    }
    if (command == u"rename" && count == 2) return rename(args[1], args[2]);
    // tun-json takes a variable number of arguments and checks them itself.
    if (command == u"tun-json") return tunJson(args);
    return usageError();
}

// The app's log goes to the console through Qt's message handler; here only its warnings and
// errors matter, one line each.
void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Only warnings, critical messages and fatal messages are forwarded to standard error. Debug
    // and info messages are dropped.
    switch (type) {
        case QtWarningMsg:
            writeLine(stderr, QStringLiteral("warning: ") + message);
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            writeLine(stderr, QStringLiteral("error: ") + message);
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // The output contract is one line feed per line, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    // The handlers are installed before any command runs, so warnings raised while a link is being
    // read already appear as "warning:" lines.
    qInstallMessageHandler(messageHandler);
    setLinkLog(
        [](const QString& message) { writeLine(stderr, QStringLiteral("warning: ") + message); });

    QStringList args = QCoreApplication::arguments();
    // Drops the program path, so args[0] is the command.
    args.removeFirst();
    try {
        return run(args);
    } catch (const FormatError& e) {
        writeLine(stderr, QStringLiteral("error: ") + e.message());
        return exitRejected;
    } catch (const std::exception& e) {
        writeLine(stderr, QStringLiteral("error: ") + QString::fromUtf8(e.what()));
        return exitInternal;
    }
}
