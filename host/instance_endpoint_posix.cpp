#include "instance_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::host {

bool isPrivateFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat info;
    // The folder itself, not what a link of that name points to.
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool peerIsCurrentUser(std::intptr_t descriptor, bool /*peerIsServer*/) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return size == sizeof(peer) && peer.uid == geteuid();
}

}  // namespace kestova::host
