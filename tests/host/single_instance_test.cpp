// The single-instance endpoint in one process: the first instance serves on the event loop,
// later starts run their blocking hand-over on threads of their own, and raw clients play the
// misbehaving ones.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/async/async.h"
#include "host_test_support.h"
#include "instance_endpoint.h"
#include "single_instance.h"
#include "startup_checks.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

namespace kestova::host {
namespace {

using namespace std::chrono_literals;

// Timings short enough that refused or abandoned starts end within a test. Handover bounds how
// long a later start keeps trying; tests lengthen it to 5000 ms where a start must outlast a
// closing or starting instance. Receive is how long a half-sent message may sit before its client
// is dropped.
SingleInstanceTimings quick() {
    SingleInstanceTimings timings;
    timings.connect = 1000ms;
    timings.answer = 2000ms;
    timings.handover = 400ms;
    timings.retryPause = 20ms;
    timings.receive = 300ms;
    return timings;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Everything lives in a fresh temporary folder that only this user can enter, so no other
        // account reaches the socket; the root-only tests open it to 0777 themselves.
        ASSERT_TRUE(root.isValid());
        ::chmod(QFile::encodeName(root.path()).constData(), 0700);
        // The socket path and the lock file both sit in the private folder, so each test starts
        // with neither of them present.
        endpoint = {root.filePath(QStringLiteral("kestova-vps.sock")),
                    root.filePath(QStringLiteral("kestova-vps.lock"))};
    }

    // A later start, on a thread of its own while this thread serves the first instance.
    SingleInstance::Role startLater(const std::optional<QString>& link,
                                    SingleInstanceTimings timings = quick()) {
        // start() blocks until it is answered, refused or out of time, so it runs on a thread of
        // its own. Called on this thread, it would stop the event loop the first instance serves
        // on, and every later start would end unanswered. The lambda refers to link and timings,
        // which live until get() below returns.
        auto role = std::async(std::launch::async, [&] {
            SingleInstance later(endpoint, timings);
            return later.start(link);
        });
        // Polling the future with a zero wait keeps this thread's events running; after 10 s the
        // failure is reported, and get() still waits for the start to finish.
        EXPECT_TRUE(
            test::waitUntil([&] { return role.wait_for(0ms) == std::future_status::ready; }, 10s));
        return role.get();
    }

    QTemporaryDir root;
    InstanceEndpoint endpoint;
};

// A link whose query carries a percent-encoded address, so the payload holds '%', '?' and '=' that
// must arrive unchanged.
const QString configure =
    QStringLiteral("kestova://configure?url=https%3A%2F%2Fsub.test%2Fk%3Fid%3D7");

TEST_F(SingleInstanceTest, LaterStartsHandTheirLinksOverIntact) {
    SingleInstance first(endpoint, quick());
    ASSERT_EQ(first.start(std::nullopt), SingleInstance::Role::first);
    ASSERT_TRUE(first.isListening());
    QSignalSpy activated(&first, &SingleInstance::activated);

    // The prefix is 24 ASCII bytes, so the link is exactly maxLinkBytes bytes long, the largest a
    // message may announce.
    const QString longest =
        QStringLiteral("kestova://configure?url=") + QString(maxLinkBytes - 24, QLatin1Char('z'));
    // Newlines, Cyrillic text (several UTF-8 bytes per character) and the longest link check that
    // a message is framed by its byte length rather than by lines or characters. The nullopt is a
    // start without a link, which arrives as an empty string.
    const std::vector<std::optional<QString>> links = {
        configure,
        QStringLiteral("kestova://configure?url=a\nb\r\nc"),
        QStringLiteral("kestova://configure?url=https://ключ.test/подписка"),
        longest,
        std::nullopt,
    };
    // Each later start finishes before the next one begins, so the signals come in the same order
    // as the links.
    for (const auto& link : links) {
        EXPECT_EQ(startLater(link), SingleInstance::Role::forwarded);
    }
    ASSERT_EQ(activated.size(), qsizetype(links.size()));
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(activated.at(qsizetype(i)).at(0).toString(), links[i].value_or(QString()))
            << "link " << i;
    }
}

TEST_F(SingleInstanceTest, AClosingInstanceTakesNoLinksAndTheLaterStartGivesUpAfterItsBound) {
    SingleInstance first(endpoint, quick());
    ASSERT_EQ(first.start(std::nullopt), SingleInstance::Role::first);
    QSignalSpy activated(&first, &SingleInstance::activated);
    // Once closing, the first instance gives no answer, so the later start, with the 400 ms
    // handover of quick(), stops as unanswered and no link is delivered.
    first.setClosing();
    EXPECT_EQ(startLater(configure), SingleInstance::Role::unanswered);
    EXPECT_EQ(activated.size(), 0);
}

TEST_F(SingleInstanceTest, ALaterStartTakesOverWhenTheClosingInstanceEnds) {
    // Held by pointer so the first instance can be destroyed while the later start is still
    // waiting.
    auto first = std::make_unique<SingleInstance>(endpoint, quick());
    ASSERT_EQ(first->start(std::nullopt), SingleInstance::Role::first);
    first->setClosing();
    SingleInstanceTimings patient = quick();
    // Long enough to cover the 150 ms before the first instance goes away, and the take-over after
    // it.
    patient.handover = 5000ms;
    auto role = std::async(std::launch::async, [&] {
        SingleInstance later(endpoint, patient);
        const SingleInstance::Role taken = later.start(configure);
        return std::make_pair(taken, later.isListening());
    });
    // runTask keeps this thread's event loop going for 150 ms, so the later start is already
    // waiting when the old instance ends.
    test::runTask(kestova::async::sleep(150ms));
    first.reset();  // the old instance ends: lock and endpoint are free
    ASSERT_TRUE(test::waitUntil([&] { return role.wait_for(0ms) == std::future_status::ready; }));
    const auto [taken, listening] = role.get();
    // With the lock and the socket released, the later start becomes the first instance itself
    // instead of forwarding its link.
    EXPECT_EQ(taken, SingleInstance::Role::first);
    EXPECT_TRUE(listening);
}

TEST_F(SingleInstanceTest, AStartingInstanceIsWaitedFor) {
    // The lock is taken but the endpoint is not there yet, as right after a first start.
    QLockFile lock(endpoint.lockPath);
    lock.setStaleLockTime(0);
    // tryLock(0) takes the lock without waiting, so the later start meets a held lock and no
    // socket.
    ASSERT_TRUE(lock.tryLock(0));
    SingleInstanceTimings patient = quick();
    patient.handover = 5000ms;
    auto role = std::async(std::launch::async, [&] {
        SingleInstance later(endpoint, patient);
        return later.start(configure);
    });
    // The later start spends 100 ms facing the held lock before it is released.
    test::runTask(kestova::async::sleep(100ms));
    lock.unlock();
    SingleInstance first(endpoint, quick());
    ASSERT_TRUE(test::waitUntil([&] { return role.wait_for(0ms) == std::future_status::ready; }));
    // Either it found the lock free and became the first itself, or it met the new first.
    const SingleInstance::Role taken = role.get();
    EXPECT_TRUE(taken == SingleInstance::Role::first || taken == SingleInstance::Role::forwarded);
}

// A socket file left by a crash: bound, but nobody listens.
void leaveDeadSocket(const QString& path) {
    // Binding creates the socket file; closing without listen() leaves the file in place with
    // nobody to accept, so connecting to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address is zeroed first and the name copied without its terminator, so the path stays
    // terminated only while it is shorter than sun_path.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST_F(SingleInstanceTest, AStaleEndpointIsReplacedByTheNewFirstInstance) {
    leaveDeadSocket(endpoint.serverName);
    ASSERT_TRUE(QFile::exists(endpoint.serverName));
    SingleInstance first(endpoint, quick());
    // Starting over the leftover file must replace it: the start still comes out as first, and a
    // later start can reach the new listener.
    ASSERT_EQ(first.start(configure), SingleInstance::Role::first);
    ASSERT_TRUE(first.isListening());
    QSignalSpy activated(&first, &SingleInstance::activated);
    EXPECT_EQ(startLater(QStringLiteral("kestova://toggle")), SingleInstance::Role::forwarded);
    ASSERT_EQ(activated.size(), 1);
}

// A raw client that sends `bytes` and reports the answer byte, or nothing when the connection
// ends without one.
std::optional<char> exchange(const InstanceEndpoint& endpoint, const QByteArray& bytes,
                             std::chrono::milliseconds wait) {
    // A plain QLocalSocket plays a client that sends raw bytes instead of going through
    // SingleInstance.
    QLocalSocket socket;
    socket.connectToServer(endpoint.serverName);
    std::optional<char> answer;
    bool ended = false;
    // When the server drops the client, disconnected ends the wait, so a refusal returns nullopt
    // without using up the whole wait.
    QObject::connect(&socket, &QLocalSocket::disconnected, [&] { ended = true; });
    // Only the first byte is read; it is the whole answer the tests look at, 'A' for an accepted
    // message.
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        char c = 0;
        if (socket.getChar(&c)) answer = c;
    });
    socket.write(bytes);
    test::waitUntil([&] { return answer.has_value() || ended; }, wait);
    return answer;
}

QByteArray header(quint32 length) {
    // Four bytes holding length in big-endian order, the prefix of a message; header(50) gives 00
    // 00 00 32.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

TEST_F(SingleInstanceTest, MisbehavingClientsAreDroppedAndTheNextOneIsServed) {
    SingleInstance first(endpoint, quick());
    ASSERT_EQ(first.start(std::nullopt), SingleInstance::Role::first);
    QSignalSpy activated(&first, &SingleInstance::activated);

    const QByteArray good = SingleInstance::encodeMessage(configure);
    // Each of these is dropped without an answer: a length one above maxLinkBytes, the largest
    // 32-bit length with 100 bytes after it, a valid message with extra bytes behind it, 10 bytes
    // of the 50 announced, and half a header.
    EXPECT_EQ(exchange(endpoint, header(quint32(maxLinkBytes) + 1), 2s), std::nullopt)
        << "announces more than a link may be";
    EXPECT_EQ(exchange(endpoint, header(0xffffffffu) + QByteArray(100, 'x'), 2s), std::nullopt);
    EXPECT_EQ(exchange(endpoint, good + "trailing", 2s), std::nullopt) << "more than announced";
    EXPECT_EQ(exchange(endpoint, header(50) + "kestova://", 2s), std::nullopt)
        << "stops half-way: dropped after the receive limit";
    EXPECT_EQ(exchange(endpoint, QByteArray("\0\0", 2), 2s), std::nullopt);
    EXPECT_EQ(activated.size(), 0);

    // After those drops the listener still accepts a proper message, so each bad client was
    // dropped on its own.
    EXPECT_EQ(exchange(endpoint, good, 2s), std::optional<char>('A'));
    // Invalid UTF-8 is no link, but the start still brings the window up.
    EXPECT_EQ(exchange(endpoint, header(3) + "\xff\xfe\xfd", 2s), std::optional<char>('A'));
    // Both accepted messages raise activated; the undecodable one carries an empty string, as a
    // start without a link does.
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated.at(0).at(0).toString(), configure);
    EXPECT_EQ(activated.at(1).at(0).toString(), QString());
}

TEST(InstanceEndpointTest, LivesOnlyInAFolderNoOtherUserCanReach) {
    QTemporaryDir root;
    // The runtime folder stands in for XDG_RUNTIME_DIR and the data folder for KESTOVA_DATA_DIR;
    // both variables are saved here and put back at the end, since the environment is shared with
    // the rest of the run.
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(runtime);
    QDir().mkpath(data);
    ::chmod(QFile::encodeName(data).constData(), 0700);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedData = qgetenv("KESTOVA_DATA_DIR");
    qputenv("KESTOVA_DATA_DIR", data.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // A runtime folder that is private and owned by this user is where the socket goes.
    EXPECT_EQ(userInstanceEndpoint()->serverName, runtime + QStringLiteral("/kestova-vps.sock"));

    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    // Mode 0755 lets other users list and enter the folder, so it no longer counts as private.
    EXPECT_FALSE(isPrivateFolder(QFile::encodeName(runtime).toStdString()));
    EXPECT_EQ(userInstanceEndpoint()->serverName, data + QStringLiteral("/kestova-vps.sock"))
        << "others may look into the runtime folder: the data folder is used instead";
    EXPECT_EQ(userInstanceEndpoint()->lockPath, data + QStringLiteral("/kestova-vps.lock"));

    // The symlink points at a folder that is private again, yet a linked XDG_RUNTIME_DIR is still
    // not used.
    const QString linked = root.filePath(QStringLiteral("linked-runtime"));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(runtime).constData(), QFile::encodeName(linked).constData()),
        0);
    qputenv("XDG_RUNTIME_DIR", linked.toUtf8());
    EXPECT_EQ(userInstanceEndpoint()->serverName, data + QStringLiteral("/kestova-vps.sock"))
        << "a link may point anywhere later";

    // Only root can hand the folder to uid 65534; the mode stays 0700, so ownership alone makes
    // the runtime folder unusable.
    if (::geteuid() == 0) {
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        EXPECT_EQ(userInstanceEndpoint()->serverName, data + QStringLiteral("/kestova-vps.sock"))
            << "another user's folder";
    }

    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(userInstanceEndpoint()->serverName, data + QStringLiteral("/kestova-vps.sock"));
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("KESTOVA_DATA_DIR", savedData);
    // An empty saved value is taken as unset, and the variable is removed rather than left set to
    // nothing.
    if (savedData.isEmpty()) qunsetenv("KESTOVA_DATA_DIR");
}

// Another user's process on a reachable endpoint: it gets nothing from a first instance, and a
// later start hands no link to another user's listener.
TEST_F(SingleInstanceTest, AnotherUsersProcessIsRefusedBothWays) {
    // Switching to another user needs setuid and setgid, which only root may call here.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // A folder everyone may enter, so the other user can reach the socket at all.
    ::chmod(QFile::encodeName(root.path()).constData(), 0777);
    SingleInstance first(endpoint, quick());
    ASSERT_EQ(first.start(std::nullopt), SingleInstance::Role::first);
    ::chmod(QFile::encodeName(endpoint.serverName).constData(), 0777);
    QSignalSpy activated(&first, &SingleInstance::activated);

    const QByteArray message = SingleInstance::encodeMessage(configure);
    const QByteArray path = QFile::encodeName(endpoint.serverName);
    // The child runs on copies of this process's memory and descriptors; it leaves through _exit
    // so none of the parent's destructors or test code run in it.
    const pid_t child = ::fork();
    if (child == 0) {
        // As "nobody": send a proper message, exit 0 only if an answer came back.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
        if (::write(fd, message.constData(), size_t(message.size())) != message.size()) ::_exit(5);
        char answer = 0;
        ::_exit(::read(fd, &answer, 1) == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    // reap keeps the event loop running while it waits, which the first instance needs to see the
    // connection at all; 10 s bounds the wait.
    const std::optional<int> status = test::reap(child, 10s);
    ASSERT_TRUE(status);
    // Exit 1 means the child connected and sent the whole message but read no answer byte.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_EQ(activated.size(), 0);
}

TEST_F(SingleInstanceTest, NoLinkGoesToAListenerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(QFile::encodeName(root.path()).constData(), 0777);
    // This process holds the lock, as a running instance would; another user listens where the
    // instance should.
    QLockFile held(endpoint.lockPath);
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));
    const QByteArray path = QFile::encodeName(endpoint.serverName);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // As uid 65534 the child binds where the instance would listen; the 0777 folder lets it
        // create the socket file.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
        if (::listen(fd, 4) != 0) ::_exit(5);
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0) ::_exit(6);
        ::write(peer, "A", 1);
        char received[64];
        // 0: the link never came (the peer hung up without sending).
        ::_exit(::read(peer, received, sizeof(received)) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    // The later start must not begin before the foreign listener exists, or it would find no
    // socket at all.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(endpoint.serverName); }, 10s));
    SingleInstance later(endpoint, quick());
    // Unanswered: the later start sent no link to a listener owned by another user.
    EXPECT_EQ(later.start(configure), SingleInstance::Role::unanswered);
    const std::optional<int> status = test::reap(child, 10s);
    ASSERT_TRUE(status);
    // Exit 0 means the child's read got no bytes of the link before the connection ended.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(PeerCheck, AcceptsThisUsersOwnSocket) {
    int ends[2];
    // Both ends of a socketpair belong to this process, so the peer has this user's credentials.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_TRUE(peerIsCurrentUser(ends[0], true));
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace kestova::host
