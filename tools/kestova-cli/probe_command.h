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

// The "tun-json" command, in the same module (it needs the engine's TUN service): writes to
// standard output the "tun.json" the client would write for these inputs from the template at
// `templatePath` (UTF-8; `bypass` is a comma-separated list of rule-set tags). Returns 0, or
// kestovaCliProbeFailed with the reason on standard error.
using KestovaCliTunJsonFunction = int (*)(const char* templatePath, int socksPort, const char* link,
                                          const char* bypass, int ipv6);

inline constexpr char kestovaCliTunJsonSymbol[] = "kestovaCliTunJson";
