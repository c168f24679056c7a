#pragma once

#include <QByteArray>
#include <QString>

namespace kestova {

// Writes a file of the writable directory that carries the server's credentials ("config.json",
// "tun.json"), replacing what was there. On Windows the file gets an access list of its own
// that keeps other local users out, since the folder under ProgramData lets every user read; on
// Linux the folder itself is private to the user. Throws std::runtime_error
// ("cannot write <path>: <reason>") when it cannot be written.
void writePrivateFile(const QString& path, const QByteArray& bytes);

}  // namespace kestova
