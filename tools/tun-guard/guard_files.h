#pragma once

// Files as the guard reads them: UTF-8 paths, bounded reads, and the check of one candidate
// against the template in a resources folder.

#include <filesystem>
#include <optional>
#include <string>

#include "tun_guard_check.h"

namespace kestova::guard {

inline constexpr int exitAccepted = 0;
inline constexpr int exitUsage = 2;
inline constexpr int exitRefused = 3;

std::filesystem::path fsPath(const std::string& utf8);
std::string utf8Path(const std::filesystem::path& path);

// At most `limit` + 1 bytes of the file (one more tells a file that is too large); nothing when
// it cannot be read, with the reason.
std::optional<std::string> readBounded(const std::filesystem::path& path, std::size_t limit,
                                       std::string* error = nullptr);

// The template's folder holds the rule sets "srss/<tag>.srs" the client may name.
ClientContext withBundledRuleSets(ClientContext context, const std::filesystem::path& resources);

// Reads and checks: the verdict, or a refusal naming a template that cannot be read.
Verdict checkAgainstTemplate(const std::filesystem::path& templatePath,
                             const std::string& candidateText, const ClientContext& context);

}  // namespace kestova::guard
