/*
 * Adapts TunJsonPatch's Qt-typed inputs to the standard-type tunpatch core and back. apply turns
 * each QString, QStringList and QSet into UTF-8 standard types, runs tunpatch::apply, and turns
 * the core's log lines back into QStrings. The underscore steps wrap single core steps the same
 * way. _applyRuleSetBypass copies whatever lines the core step gathered into the caller's log
 * before it rethrows a failure.
 */
#include "tunnel_desktop/tun_json_patch.h"

#include "tunnel_desktop/tun_patch_core.h"

namespace kestova {

namespace {
using Json = nlohmann::ordered_json;

// An absent text stays absent. A present one becomes UTF-8, so an empty QString gives an empty
// string, not nullopt.
std::optional<std::string> utf8(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

std::vector<std::string> utf8(const QStringList& texts) {
    std::vector<std::string> list;
    list.reserve(texts.size());
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

// The core only tests membership, so the hash order of the QSet does not matter here.
std::set<std::string> utf8(const QSet<QString>& texts) {
    std::set<std::string> set;
    for (const QString& text : texts) set.insert(text.toStdString());
    return set;
}

void appendLog(QStringList& log, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) log << QString::fromStdString(line);
}
}  // namespace

bool TunJsonPatch::isAddressLiteral(const QString& host) {
    return tunpatch::isAddressLiteral(host.toStdString());
}

TunJsonPatch::Result TunJsonPatch::apply(Json document, const Inputs& inputs) {
    tunpatch::Inputs core;
    core.socksPort = inputs.socksPort;
    core.writableDir = inputs.writableDir.toStdString();
    core.bypassRuleSets = utf8(inputs.bypassRuleSets);
    core.bundledRuleSets = utf8(inputs.bundledRuleSets);
    core.ipv6Enabled = inputs.ipv6Enabled;
    core.ipv6 = {.available = inputs.ipv6.available, .failure = utf8(inputs.ipv6.failure)};
    core.server = {.host = utf8(inputs.server.host),
                   .linkFailure = utf8(inputs.server.linkFailure),
                   .resolved = utf8(inputs.server.resolved),
                   .lookupFailure = utf8(inputs.server.lookupFailure)};
    core.tunInterfaceName = utf8(inputs.tunInterfaceName);
    core.logOutput = utf8(inputs.logOutput);

    // An absent document in the core's result marks a failure; its last log line gives the reason
    // and is passed on unchanged.
    tunpatch::Result patched = tunpatch::apply(std::move(document), core);
    Result result;
    result.document = std::move(patched.document);
    appendLog(result.log, patched.log);
    return result;
}

void TunJsonPatch::_applyRuleSetBypass(Json& document, const QStringList& tags,
                                       const QSet<QString>& bundled, QStringList& log) {
    std::vector<std::string> lines;
    // Lines gathered before a throw still reach the caller, so the skipped categories are logged
    // ahead of the failure.
    try {
        tunpatch::applyRuleSetBypass(document, utf8(tags), utf8(bundled), lines);
    } catch (...) {
        appendLog(log, lines);
        throw;
    }
    appendLog(log, lines);
}

void TunJsonPatch::_applyIpv6Policy(Json& document, bool ipv6) {
    tunpatch::applyIpv6Policy(document, ipv6);
}

}  // namespace kestova
