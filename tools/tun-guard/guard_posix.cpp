// The Linux unit's start step ("ExecStartPre=+kestova-tun-guard prepare %I"), run as root:
// check the user's "tun.json" and put the accepted document where only root can write, for
// sing-box (running as the user) to read. The user's own files are read and written with the
// user's rights only, in a child process that has dropped root, so that a link the user plants
// in their data folder gains them nothing.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "guard_files.h"
#include "guard_modes.h"

namespace kestova::guard {

namespace {

struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
    std::string home;
};

std::optional<Account> account(const std::string& name) {
    // Instance names are user names: no path separators, nothing hidden.
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') {
        return std::nullopt;
    }
    const passwd* entry = ::getpwnam(name.c_str());
    if (!entry) return std::nullopt;
    return Account{name, entry->pw_uid, entry->pw_gid, entry->pw_dir ? entry->pw_dir : ""};
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs `work` as the account (when the guard is root and the account is not) in a child
// process; what it writes to the given descriptor comes back. Nothing when it fails.
std::optional<std::string> asAccount(const Account& who, const std::function<bool(int)>& work) {
    const bool drop = ::geteuid() == 0 && who.uid != 0;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 ||
                     ::setuid(who.uid) != 0 || ::setuid(0) == 0)) {
            ::_exit(1);
        }
        ::_exit(work(pipeFds[1]) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Enough to tell a document that is too large; the child stops on a closed pipe.
        if (output.size() <= maxDocumentBytes) output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// The line the client shows when the start fails: the last line of the user's "singbox.log".
void reportToUser(const Account& who, const std::string& dataDir, const std::string& line) {
    std::cerr << line << "\n";
    asAccount(who, [&](int) {
        const std::string path = dataDir + "/singbox.log";
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool written = writeAll(fd, line + "\n");
        ::close(fd);
        return written;
    });
}

// A folder owned by root that nobody else can change; an existing one is taken over only when
// it is a real folder (not a link) owned by root.
bool rootFolder(const std::string& path, mode_t mode, gid_t group, std::string& error) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        error = systemError("cannot create " + path);
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = path + " is not a folder of the guard's own";
        return false;
    }
    if (::chown(path.c_str(), ::geteuid(), group) != 0 || ::chmod(path.c_str(), mode) != 0) {
        error = systemError("cannot protect " + path);
        return false;
    }
    return true;
}

// Writes the document as a new file and renames it over the old one: sing-box never reads
// half of it.
bool writeProtected(const std::string& folder, const std::string& text, gid_t group,
                    std::string& error) {
    const std::string path = folder + "/tun.json";
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot write " + temporary);
        return false;
    }
    const bool written = ::fchown(fd, ::geteuid(), group) == 0 && ::fchmod(fd, 0640) == 0 &&
                         writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = systemError("cannot write " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string text(path, static_cast<std::size_t>(length));
    return text.substr(0, text.find_last_of('/'));
}

int prepareMode(const Arguments& arguments) {
    if (arguments.positional.size() != 2) {
        std::cerr << "usage: kestova-tun-guard prepare USER [--template PATH] [--data-dir DIR] "
                     "[--run-dir DIR]\n";
        return exitUsage;
    }
    const std::optional<Account> who = account(arguments.positional[1]);
    if (!who) {
        std::cerr << "kestova-tun-guard: no such user: " << arguments.positional[1] << "\n";
        return exitUsage;
    }
    const std::string templatePath =
        arguments.option("template").value_or(programFolder() + "/tun.template.json");
    const std::string dataDir =
        arguments.option("data-dir").value_or(who->home + "/.local/share/Kestova VPS");
    const std::string runDir = arguments.option("run-dir").value_or("/run/kestova-vpn");

    // What the client of this user writes (see the engine's options on Linux).
    ClientContext context;
    context.writableDir = dataDir;
    context.tunInterfaceName = "kvpn-" + std::to_string(who->uid);
    context.logOutput = dataDir + "/singbox.log";

    const std::string candidatePath = dataDir + "/tun.json";
    const std::optional<std::string> candidate = asAccount(*who, [&](int out) {
        const int fd = ::open(candidatePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buffer[65536];
        std::size_t total = 0;
        bool ok = true;
        while (total <= maxDocumentBytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
            if (!writeAll(out, std::string(buffer, static_cast<std::size_t>(n)))) break;
        }
        ::close(fd);
        return ok;
    });
    if (!candidate) {
        reportToUser(*who, dataDir, "refused: cannot read " + candidatePath);
        return exitRefused;
    }
    const Verdict verdict = checkAgainstTemplate(fsPath(templatePath), *candidate, context);
    if (!verdict.accepted) {
        reportToUser(*who, dataDir, "refused: " + verdict.reason);
        return exitRefused;
    }
    std::string error;
    const std::string folder = runDir + "/" + who->name;
    if (!rootFolder(runDir, 0755, ::getegid(), error) ||
        !rootFolder(folder, 0750, who->gid, error) ||
        !writeProtected(folder, verdict.accepted->dump(2), who->gid, error)) {
        reportToUser(*who, dataDir, "kestova-tun-guard: " + error);
        return 1;
    }
    std::cout << "accepted " << candidatePath << " -> " << folder << "/tun.json\n";
    return exitAccepted;
}

}  // namespace kestova::guard
