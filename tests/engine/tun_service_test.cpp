#include <gtest/gtest.h>

#include <QFile>

#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::runTask;

const QString link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");

void touch(const QString& path, const QByteArray& text = "1\n") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(RunWinTunnel, AStartAnsweredAlreadyRunningWithAnUnreadableStateIsTrusted) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    sandbox.setGarbledScOutput(true);
    touch(sandbox.writableDir() + "/powershell-mode", "garbage\n");
    touch(sandbox.writableDir() + "/start-answer", "1056\n");
    auto options = sandbox.options();
    // With no readable state the waits run to their ends.
    options.timings.serviceStopWait = 50ms;
    options.timings.serviceStartWait = 50ms;
    auto tunnel = sandbox.makeTunnel(options);

    runTask(tunnel->runWinTunnel("socks://127.0.0.1:10808"));

#ifdef Q_OS_WIN
    const int alreadyRunning = 1056;
#else
    const int alreadyRunning = 1056 & 0xff;  // what an exit status carries outside Windows
#endif
    EXPECT_TRUE(sandbox.log().contains(
        QStringLiteral("[VPN] service state unreadable; trusting sc start exit=%1")
            .arg(alreadyRunning)))
        << sandbox.log().join('\n').toStdString();
    EXPECT_TRUE(sandbox.logLines("[VPN] sc start KestovaVPNService exit=").isEmpty());
    // Without a share link "tun.json" is left alone.
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/tun.json"));
}

TEST(RunWinTunnel, AStartRefusedWithAnUnreadableStateFails) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    sandbox.setServiceMode("refuse");
    sandbox.setGarbledScOutput(true);
    touch(sandbox.writableDir() + "/powershell-mode", "garbage\n");
    auto options = sandbox.options();
    options.timings.serviceStopWait = 50ms;
    options.timings.serviceStartWait = 50ms;
    auto tunnel = sandbox.makeTunnel(options);

    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->runWinTunnel("socks://127.0.0.1:1")); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::serviceStartFailed);
    EXPECT_TRUE(sandbox.log().contains("[VPN] service did not reach RUNNING (state=null)"));
}

TEST(RunWinTunnel, AScThatCannotRunFailsTheStart) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.tools.sc = sandbox.writableDir() + "/no-such-sc";
    options.timings.serviceStopWait = 50ms;
    auto tunnel = sandbox.makeTunnel(options);

    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->runWinTunnel("socks://127.0.0.1:1", link)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::serviceStartFailed);
    EXPECT_EQ(error->detail(), std::optional<QString>(QString()));
    EXPECT_EQ(sandbox.logLines("[VPN] sc start failed: ").size(), 1);
    EXPECT_EQ(sandbox.logLines("[VPN] sc stop failed: ").size(), 1);
}

TEST(RunWinTunnel, AnEmptySocksAddressStopsARunningService) {
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.installService(4);
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->runWinTunnel(QString()));

    EXPECT_EQ(sandbox.serviceState(), 1);
    EXPECT_EQ(sandbox.toolCalls().filter(" stop --no-block kestova-vpn@").size(), 1);
}

TEST(RunWinTunnel, ARunningServiceIsStoppedBeforeItStartsAgain) {
    EngineSandbox sandbox;
    sandbox.installService(4);
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->runWinTunnel("socks://127.0.0.1:10808", link));

    EXPECT_EQ(sandbox.serviceState(), 4);
    const QStringList calls = sandbox.toolCalls();
    const auto stop = calls.indexOf("sc stop KestovaVPNService");
    const auto start = calls.indexOf("sc start KestovaVPNService");
    ASSERT_GE(stop, 0);
    EXPECT_GT(start, stop);
}

TEST(TailSingboxLog, LogsAndJoinsTheLastFifteenLines) {
    EngineSandbox sandbox;
    auto tunnel = sandbox.makeTunnel();
    EXPECT_EQ(tunnel->_tailSingboxLog(), QString());
    EXPECT_TRUE(sandbox.log().isEmpty());

    QByteArray text;
    for (int i = 1; i <= 20; ++i) text += "line " + QByteArray::number(i) + "\r\n";
    touch(sandbox.writableDir() + "/singbox.log", text + QByteArray("ü end"));
    QStringList expected;
    for (int i = 7; i <= 20; ++i) expected << QStringLiteral("line %1").arg(i);
    expected << QString::fromUtf8("ü end");

    EXPECT_EQ(tunnel->_tailSingboxLog(), expected.join('\n'));
    QStringList logged;
    for (const QString& line : expected) logged << "[sing-box] " + line;
    EXPECT_EQ(sandbox.log(), logged);
}

}  // namespace
}  // namespace kestova
