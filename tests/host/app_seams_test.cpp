// The two seams through which the host reaches the application module: links go into the
// inbox the deep-link service reads, and the close waits for the module's teardown hook.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/async/async.h"
#include "core/log/app_log_buffer.h"
#include "core/platform/host_link_inbox.h"
#include "main.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

class AppSeams : public ::testing::Test {
protected:
    void SetUp() override {
        // Both inbox and log buffer are process-wide singletons, so each test starts from an empty
        // inbox and an empty log whatever an earlier test left behind.
        HostLinkInbox::instance().reset();
        AppLogBuffer::instance().clear();
    }
    void TearDown() override {
        HostLinkInbox::instance().reset();
        // An empty hook puts shutdownApp back to having nothing to wait for, which
        // ShutdownWithoutAHookCompletesAtOnce depends on; a hook left installed here would
        // otherwise run in the next test.
        setShutdownHook({});
    }
};

// deliverLink both stores the link and emits linkArrived, so the signal order and the order
// takePending returns must match the delivery order.
TEST_F(AppSeams, DeliveredLinksWaitInOrderUntilTakenAndAreAnnounced) {
    QSignalSpy arrived(&HostLinkInbox::instance(), &HostLinkInbox::linkArrived);
    const QString first = QStringLiteral("kestova://configure?url=https%3A%2F%2Fa.test%2Fs");
    const QString second = QStringLiteral("kestova://toggle");
    deliverLink(first);
    deliverLink(second);
    ASSERT_EQ(arrived.size(), 2);
    EXPECT_EQ(arrived.at(0).at(0).toString(), first);
    EXPECT_EQ(arrived.at(1).at(0).toString(), second);
    EXPECT_EQ(HostLinkInbox::instance().takePending(), QStringList({first, second}));
    EXPECT_TRUE(HostLinkInbox::instance().takePending().isEmpty()) << "taking empties the inbox";
}

// Overflow drops from the front: with a limit of L, L + 5 deliveries numbered 0 to L + 4 leave n=5
// through n=L+4, so the five oldest are lost.
TEST_F(AppSeams, AReaderThatNeverComesKeepsOnlyTheNewestLinks) {
    for (int i = 0; i < HostLinkInbox::pendingLimit + 5; ++i) {
        deliverLink(QStringLiteral("kestova://toggle?n=%1").arg(i));
    }
    const QStringList pending = HostLinkInbox::instance().takePending();
    ASSERT_EQ(pending.size(), HostLinkInbox::pendingLimit);
    EXPECT_EQ(pending.front(), QStringLiteral("kestova://toggle?n=5"));
    EXPECT_EQ(pending.back(),
              QStringLiteral("kestova://toggle?n=%1").arg(HostLinkInbox::pendingLimit + 4));
}

TEST_F(AppSeams, TheStartLinkIsKeptApartAndTakenOnce) {
    QSignalSpy arrived(&HostLinkInbox::instance(), &HostLinkInbox::linkArrived);
    // setStartLink fills a separate slot: no signal is emitted and the pending list stays empty.
    setStartLink(QStringLiteral("kestova://toggle"));
    EXPECT_EQ(arrived.size(), 0) << "the start link is not an incoming link";
    EXPECT_TRUE(HostLinkInbox::instance().takePending().isEmpty());
    EXPECT_EQ(HostLinkInbox::instance().takeStartLink(), QStringLiteral("kestova://toggle"));
    // The start link can be taken once; the second take finds the slot empty.
    EXPECT_EQ(HostLinkInbox::instance().takeStartLink(), std::nullopt);
}

TEST_F(AppSeams, ShutdownWithoutAHookCompletesAtOnce) {
    bool done = false;
    // The lambda takes the flag by reference through its parameter, so the detached coroutine
    // writes into the test's local `done`.
    async::runDetached([](bool& finished) -> QCoro::Task<> {
        co_await shutdownApp();
        finished = true;
    }(done));
    // With no hook, shutdownApp never suspends, so the coroutine has already finished when
    // runDetached returns.
    EXPECT_TRUE(done) << "nothing to wait for: no event loop turn needed";
}

TEST_F(AppSeams, ShutdownWaitsForTheInstalledTeardown) {
    bool tornDown = false;
    setShutdownHook([&tornDown]() -> QCoro::Task<> {
        co_await async::sleep(30ms);
        tornDown = true;
    });
    bool done = false;
    async::runDetached([](bool& finished) -> QCoro::Task<> {
        co_await shutdownApp();
        finished = true;
    }(done));
    // The hook's 30 ms sleep suspends shutdownApp, so right after runDetached the close is still
    // pending.
    EXPECT_FALSE(done);
    // waitUntil keeps checking until the teardown has finished and shutdownApp has resumed past
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(tornDown);
}

TEST_F(AppSeams, AFailingTeardownIsLoggedAndTheShutdownStillCompletes) {
    setShutdownHook([]() -> QCoro::Task<> {
        co_await async::sleep(1ms);
        throw std::runtime_error("service stop broke");
    });
    // The exception thrown after the sleep must not come out of shutdownApp.
    EXPECT_NO_THROW(test::runTask(shutdownApp()));
    bool logged = false;
    // The failure is only visible as a log entry, so the snapshot is searched for a message with
    // the expected prefix.
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.startsWith(QStringLiteral("App shutdown failed"))) logged = true;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace kestova
