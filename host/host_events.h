#pragma once

#include <QString>

namespace kestova::host {

// Development aid: with KESTOVA_HOST_EVENTS=<file>, the host appends one line per step of its
// life to that file ("<pid> <event>"): which role it took, the links it was given, the close
// and the exit cleanup. Tests of the whole program read it. Links appear only as their length
// and SHA-256, never as text.
void recordHostEvent(const QString& event);

// "<UTF-8 length> <SHA-256 hex>" of a link, for the record above.
QString linkDigest(const QString& link);

}  // namespace kestova::host
