/*
 * Converts between UTF-8 strings and filesystem paths, reads files up to a size cap, and checks a
 * candidate document against a template on disk. checkAgainstTemplate reads and parses the
 * template, then hands it to check with a context whose ruleSetBundled looks for "srss/<tag>.srs"
 * in the template's folder. A template that cannot be read or parsed yields no accepted document
 * and a reason starting "template: ".
 */
#include "guard_files.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kestova::guard {

std::filesystem::path fsPath(const std::string& utf8) {
    // Copying the bytes into a u8string makes the path read them as UTF-8, whatever the narrow
    // locale encoding is.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::string> readBounded(const std::filesystem::path& path, std::size_t limit,
                                       std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot read " + utf8Path(path);
        return std::nullopt;
    }
    // With limit 10, an 11-byte or larger file fills all 11 bytes, so the caller sees size >
    // limit.
    std::string text(limit + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets failbit but not badbit, so only badbit counts as an error.
    if (file.bad()) {
        if (error) *error = "cannot read " + utf8Path(path);
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

ClientContext withBundledRuleSets(ClientContext context, const std::filesystem::path& resources) {
    context.ruleSetBundled = [resources](const std::string& tag) {
        if (!isPlainTag(tag)) return false;
        std::error_code error;
        // The error_code overload keeps a filesystem failure from throwing; it counts as not
        // bundled.
        return std::filesystem::is_regular_file(resources / "srss" / fsPath(tag + ".srs"), error);
    };
    return context;
}

Verdict checkAgainstTemplate(const std::filesystem::path& templatePath,
                             const std::string& candidateText, const ClientContext& context) {
    std::string error;
    const std::optional<std::string> templateText =
        readBounded(templatePath, maxDocumentBytes, &error);
    if (!templateText) return {.accepted = std::nullopt, .reason = "template: " + error};
    nlohmann::ordered_json templateDocument;
    try {
        templateDocument = parseBounded(*templateText);
    } catch (const std::exception& e) {
        return {.accepted = std::nullopt, .reason = std::string("template: ") + e.what()};
    }
    return check(templateDocument, candidateText,
                 withBundledRuleSets(context, templatePath.parent_path()));
}

}  // namespace kestova::guard
