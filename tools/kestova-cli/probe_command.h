#pragma once

// The probe command of kestova-cli, in a module of its own: the engine brings Qt Network and
// its libraries (Kerberos, brotli, libproxy and more), and loading them costs every other
// command a large part of its run. The program loads the module only for "probe".

// Probes the share link `link` (UTF-8) as the app does and returns the milliseconds until the
// answer, or one of the values below. Warnings and errors go to standard error, one line each.
using KestovaCliProbeFunction = int (*)(const char* link);

inline constexpr char kestovaCliProbeSymbol[] = "kestovaCliProbe";
// The server could not be reached.
inline constexpr int kestovaCliProbeUnreachable = -1;
// The link was rejected; the reason is on standard error.
inline constexpr int kestovaCliProbeRejected = -2;
// Anything else went wrong; the reason is on standard error.
inline constexpr int kestovaCliProbeFailed = -3;
