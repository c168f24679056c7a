/*
 * Shows a file the program wrote on the desktop. It tries the platform's file-manager route first,
 * then opens the file with its default application, and throws if that fails too. One process-wide
 * revealer is created on first use and can be replaced through setFileRevealer().
 */
#include "core/platform/file_revealer.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QUrl>

#include <stdexcept>

#if defined(Q_OS_LINUX)
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

namespace kestova {
namespace {

std::shared_ptr<FileRevealer>& installed() {
    static std::shared_ptr<FileRevealer> revealer;
    return revealer;
}

#if defined(Q_OS_LINUX)
// org.freedesktop.FileManager1.ShowItems: the file managers of the common desktops open the
// folder with the file selected. False when no file manager answers.
QCoro::Task<bool> showInFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no file manager to ask, so reveal() falls back to opening the
    // file.
    if (!bus.isConnected()) co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the empty string passes none.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The call gives up after 5000 ms, so an unanswered request ends in an error and reveal()
    // falls back.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    // The reply may already be in when the watcher is made, and awaiting finished then would never
    // resume.
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return !watcher.isError();
}
#endif

}  // namespace

QCoro::Task<> DesktopFileRevealer::reveal(QString path) {
#if defined(Q_OS_WIN)
    // One argument, passed as is: the path cannot turn into another switch of explorer.
    if (QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,") + QDir::toNativeSeparators(path)})) {
        co_return;
    }
#elif defined(Q_OS_LINUX)
    if (co_await showInFileManager(path)) co_return;
#endif
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        throw std::runtime_error("the desktop could not open the file");
    }
}

FileRevealer& fileRevealer() {
    // After setFileRevealer(nullptr), the next call creates a desktop revealer again.
    if (!installed()) installed() = std::make_shared<DesktopFileRevealer>();
    return *installed();
}

void setFileRevealer(std::shared_ptr<FileRevealer> revealer) {
    installed() = std::move(revealer);
}

}  // namespace kestova
