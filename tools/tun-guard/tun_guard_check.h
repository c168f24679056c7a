#pragma once

// The guard's rule: a "tun.json" is accepted only when the client's own patch produces exactly
// that document from the template, for inputs read back out of the document itself.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kestova::guard {

// Far beyond any document the patch writes (a few KiB), small enough to read at once.
inline constexpr std::size_t maxDocumentBytes = 1024 * 1024;
inline constexpr int maxDocumentDepth = 16;

// What the client writes that does not come from the document: the fixed paths and names.
struct ClientContext {
    // The client's writable folder ("cache.db" lives there).
    std::string writableDir;
    std::optional<std::string> tunInterfaceName;
    std::optional<std::string> logOutput;
    // Whether the resources folder holds "srss/<tag>.srs" (tags reaching it are plain names).
    std::function<bool(const std::string& tag)> ruleSetBundled;
};

struct Verdict {
    // The document to run sing-box on when accepted (the patch's own output).
    std::optional<nlohmann::ordered_json> accepted;
    // Why not, naming the first offending member.
    std::string reason;
};

// Parses a document within the limits above, refusing duplicate member names (readers disagree
// on which one counts). Throws std::runtime_error with the reason.
nlohmann::ordered_json parseBounded(const std::string& text);

Verdict check(const nlohmann::ordered_json& templateDocument, const std::string& candidateText,
              const ClientContext& context);

// The first difference between what the patch wrote and the candidate, or nothing.
std::optional<std::string> firstDifference(const nlohmann::ordered_json& expected,
                                           const nlohmann::ordered_json& candidate);

// Rule-set tags that can be part of a file name: letters, digits, '-', '_', '.', not leading '.'.
bool isPlainTag(const std::string& tag);

}  // namespace kestova::guard
