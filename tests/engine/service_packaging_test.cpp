// The shipped systemd unit and polkit rule of the Linux TUN service: what they let a user do.
#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QMultiMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/engine_test_util.h"
#include "support/qt_printers.h"
#include "tunnel_desktop/service_control.h"

namespace kestova {
namespace {

// Ends with a slash so file names can be appended directly.
const QString packaging = QStringLiteral(KESTOVA_SOURCE_DIR "/packaging/linux/");

// An unreadable file reads as empty, so callers assert on non-empty text instead of checking the
// open.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

// The settings of a unit file: key → values, comments and section headers left out.
QMultiMap<QString, QString> unitSettings(const QString& text) {
    QMultiMap<QString, QString> settings;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('[')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) settings.insert(line.left(equals), line.mid(equals + 1));
    }
    return settings;
}

// Sorting makes the order of capabilities in the unit irrelevant; the expected list is already in
// sorted order.
QStringList words(const QString& text) {
    QStringList list = text.split(' ', Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// Each capability setting must appear on exactly one line so no second line can widen it, and both
// must hold exactly CAP_NET_ADMIN and CAP_NET_RAW. The unit must run as the instance's user with
// no group settings and log only to the journal.
TEST(ServiceUnit, RunsAsTheUserWithTheNetworkCapabilitiesOnly) {
    const QString text = readText(packaging + "kestova-vpn@.service.in");
    ASSERT_FALSE(text.isEmpty());
    const auto unit = unitSettings(text);

    // The unescaped instance: "kestova-vpn@john\x2ddoe.service" runs as "john-doe".
    EXPECT_EQ(unit.values("User"), QStringList({"%I"}));
    EXPECT_EQ(unit.values("Type"), QStringList({"exec"}));
    EXPECT_EQ(unit.values("NoNewPrivileges"), QStringList({"yes"}));
    const QStringList network{"CAP_NET_ADMIN", "CAP_NET_RAW"};
    ASSERT_EQ(unit.values("AmbientCapabilities").size(), 1);
    EXPECT_EQ(words(unit.value("AmbientCapabilities")), network);
    ASSERT_EQ(unit.values("CapabilityBoundingSet").size(), 1);
    EXPECT_EQ(words(unit.value("CapabilityBoundingSet")), network);
    // Output that systemd itself would open as root on a path the user controls.
    for (const QString key : {"StandardOutput", "StandardError"}) {
        EXPECT_EQ(unit.values(key), QStringList({"journal"})) << key.toStdString();
    }
    // This scans the raw text, so even a comment mentioning a file output fails the test.
    EXPECT_FALSE(text.contains("append:") || text.contains("file:") || text.contains("truncate:"));
    EXPECT_FALSE(unit.contains("Group") || unit.contains("SupplementaryGroups"));
}

// The '+' prefix runs the guard's prepare step with full privileges, while sing-box itself runs
// only on the prepared copy under /run. The '-' prefix on ReadWritePaths lets the unit start when
// that folder does not exist, and the quotes hold the space in its name.
TEST(ServiceUnit, TakesItsFilesWhereTheClientKeepsThem) {
    const auto unit = unitSettings(readText(packaging + "kestova-vpn@.service.in"));

    // The installation folder is filled in at install time: the folder of the client, whose
    // resources ("srss/", the template) the service works with.
    EXPECT_EQ(unit.values("WorkingDirectory"), QStringList({"@KESTOVA_APPDIR@"}));
    // sing-box runs on the guard's protected copy, never on the file the user writes.
    ASSERT_EQ(unit.values("ExecStartPre").size(), 1);
    EXPECT_EQ(unit.value("ExecStartPre"), "+@KESTOVA_APPDIR@/kestova-tun-guard prepare %I");
    ASSERT_EQ(unit.values("ExecStart").size(), 1);
    EXPECT_EQ(unit.value("ExecStart"),
              "@KESTOVA_APPDIR@/sing-box run -c /run/kestova-vpn/%I/tun.json");
    // Writable: the client's default data folder of the user, where sing-box keeps its log.
    EXPECT_EQ(unit.values("ReadWritePaths"),
              QStringList({R"(-"/home/%I/.local/share/Kestova VPS")"}));
    // values() covers every setting, so no path in the unit may point into /opt/.
    for (const QString& value : unit.values()) {
        EXPECT_FALSE(value.contains("/opt/")) << value.toStdString();
    }
}

// The unit as "make install" writes it, for the instance of this test's user, with stand-in
// programs in its installation folder.
QString installedUnit(const QTemporaryDir& dir) {
    const QString app = dir.path() + "/app";
    QDir().mkpath(app);
    for (const QString name : {"sing-box", "kestova-tun-guard"}) {
        QFile program(app + "/" + name);
        if (program.open(QIODevice::WriteOnly)) program.write("#!/bin/sh\nexit 0\n");
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString text = readText(packaging + "kestova-vpn@.service.in");
    text.replace("@KESTOVA_APPDIR@", app);
    const QString path = dir.path() + "/" + SystemdServiceControl::unitFor(currentUserName());
    QFile unit(path);
    if (unit.open(QIODevice::WriteOnly)) unit.write(text.toUtf8());
    return path;
}

// The test is skipped where systemd-analyze is missing. Besides exit code 0, no output line may
// name the unit file, since settings systemd would ignore are reported only as warnings mentioning
// it.
TEST(ServiceUnit, PassesSystemdAnalyzeVerify) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = installedUnit(dir);

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {"verify", path});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString output = QString::fromUtf8(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
    // Settings systemd ignores are only warned about.
    EXPECT_FALSE(output.contains(path)) << output.toStdString();
}

// --offline=true analyses the file without asking a running manager. The test reads the number
// after "Overall exposure level for …:", prints it, and requires at most 3.5.
TEST(ServiceUnit, ExposureIsLowByTheSecurityAnalysis) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = installedUnit(dir);

    QProcess security;
    security.setProcessChannelMode(QProcess::MergedChannels);
    security.start(analyze, {"security", "--offline=true", "--no-pager", path});
    ASSERT_TRUE(security.waitForFinished(60000));
    const QString output = QString::fromUtf8(security.readAll());
    const QRegularExpressionMatch overall =
        QRegularExpression(R"(Overall exposure level for \S+: (\d+\.\d+))").match(output);
    ASSERT_TRUE(overall.hasMatch()) << output.toStdString();
    const double exposure = overall.captured(1).toDouble();
    std::cout << "systemd-analyze security exposure of the unit: " << exposure << std::endl;
    EXPECT_LE(exposure, 3.5) << output.toStdString();
}

// ---- the polkit rule, run as polkit runs it

struct RuleCase {
    const char* name;
    QString user;
    QString unit;
    QString verb = "start";
    bool local = true;
    bool active = true;
    QString group = "kestova-vpn";
    QString action = "org.freedesktop.systemd1.manage-units";
    bool allowed;
};
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

// What the rule answers for one request: "yes", or "" when it leaves the request to others.
QString ruleAnswer(const RuleCase& c) {
    QJSEngine engine;
    engine.evaluate(R"(
        var rules = [];
        var polkit = {
            Result: {NO: "no", YES: "yes", AUTH_SELF: "auth_self", AUTH_ADMIN: "auth_admin",
                     NOT_HANDLED: null},
            addRule: function(rule) { rules.push(rule); }
        };)");
    const QJSValue loaded = engine.evaluate(readText(packaging + "50-kestova-vpn.rules"));
    EXPECT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    // lookup answers only "unit" and "verb"; any other key gives undefined, as does isInGroup for
    // every group but the case's.
    QJSValue ask = engine.evaluate(R"((function(id, unit, verb, user, local, active, group) {
        var action = {id: id, lookup: function(key) {
            return key == "unit" ? unit : key == "verb" ? verb : undefined; }};
        var subject = {user: user, local: local, active: active,
                       isInGroup: function(name) { return name == group; }};
        for (var i = 0; i < rules.length; ++i) {
            var answer = rules[i](action, subject);
            if (answer) return answer;
        }
        return "";
    }))");
    // The arguments follow the function's parameters: id, unit, verb, user, local, active, group.
    const QJSValue answer =
        ask.call({c.action, c.unit, c.verb, c.user, c.local, c.active, c.group});
    EXPECT_FALSE(answer.isError()) << answer.toString().toStdString();
    return answer.toString();
}

class PolkitRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PolkitRule, AllowsOnlyTheCallersOwnInstanceFromALocalActiveSession) {
    // A refused request must give exactly "", so the rule has to leave it unhandled rather than
    // answer "no" or ask for authentication.
    EXPECT_EQ(ruleAnswer(GetParam()), GetParam().allowed ? QString("yes") : QString());
}

const QString aliceUnit = SystemdServiceControl::unitFor("alice");

// Only the caller's own correctly escaped instance, with start or stop, passes. An unescaped dash,
// a path-escaped folder instance, another user's instance, root acting on alice's unit, restart,
// another action or another unit are all left unhandled.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolkitRule,
    testing::Values(
        RuleCase{.name = "own_start", .user = "alice", .unit = aliceUnit, .allowed = true},
        RuleCase{.name = "own_stop",
                 .user = "alice",
                 .unit = aliceUnit,
                 .verb = "stop",
                 .allowed = true},
        RuleCase{.name = "name_with_a_dash",
                 .user = "john-doe",
                 .unit = SystemdServiceControl::unitFor("john-doe"),
                 .allowed = true},
        RuleCase{.name = "dash_unescaped",
                 .user = "john-doe",
                 .unit = "kestova-vpn@john-doe.service",
                 .allowed = false},
        RuleCase{
            .name = "another_users_instance", .user = "bob", .unit = aliceUnit, .allowed = false},
        RuleCase{.name = "a_folder_instance",
                 .user = "alice",
                 .unit = "kestova-vpn@home-alice-.local-share-Kestova\\x20VPS.service",
                 .allowed = false},
        RuleCase{.name = "not_in_the_group",
                 .user = "alice",
                 .unit = aliceUnit,
                 .group = "users",
                 .allowed = false},
        RuleCase{.name = "other_verb",
                 .user = "alice",
                 .unit = aliceUnit,
                 .verb = "restart",
                 .allowed = false},
        RuleCase{.name = "remote_session",
                 .user = "alice",
                 .unit = aliceUnit,
                 .local = false,
                 .allowed = false},
        RuleCase{.name = "inactive_session",
                 .user = "alice",
                 .unit = aliceUnit,
                 .active = false,
                 .allowed = false},
        RuleCase{.name = "other_action",
                 .user = "alice",
                 .unit = aliceUnit,
                 .action = "org.freedesktop.systemd1.manage-unit-files",
                 .allowed = false},
        RuleCase{.name = "other_unit", .user = "alice", .unit = "sshd.service", .allowed = false},
        RuleCase{
            .name = "root_is_no_exception", .user = "root", .unit = aliceUnit, .allowed = false}),
    test::CaseName());

}  // namespace
}  // namespace kestova
