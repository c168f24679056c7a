// kestova-tun-guard: stands between the service manager and sing-box. It accepts only a
// "tun.json" the client's own patch can produce from the template and runs sing-box on a copy
// only the service can write. See docs/service.md.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "guard_files.h"
#include "guard_modes.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace kestova::guard {
namespace {

// Parses the command line into options and positional words, then runs the mode named by the first
// positional word. The check mode builds a ClientContext from defaults and options. It reads the
// candidate from a file or standard input within maxDocumentBytes, then prints the verdict of
// checkAgainstTemplate with a distinct exit code for accepted, refused and usage errors. On
// Windows the words are first rebuilt from the wide command line as UTF-8, and a run mode is
// offered; elsewhere prepare is offered instead.
const char* const usage =
    "usage:\n"
    "  kestova-tun-guard check TEMPLATE CANDIDATE|- [--data-dir DIR] [--interface NAME]\n"
    "                          [--log-output PATH]\n"
#ifdef _WIN32
    "  kestova-tun-guard run [--template PATH] [--data-dir DIR] [--sing-box PATH]\n"
#else
    "  kestova-tun-guard prepare USER [--template PATH] [--data-dir DIR] [--run-dir DIR]\n"
#endif
    ;

// An unset variable and an empty one both come back as the empty string, so callers treat them
// alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The data folder the client of the invoking user writes "tun.json" to.
std::string defaultDataDir() {
#ifdef _WIN32
    std::string base = environment("ProgramData");
    if (base.empty()) base = "C:\\ProgramData";
    return base + "\\Kestova VPS";
#else
    if (std::string overridden = environment("KESTOVA_DATA_DIR"); !overridden.empty())
        return overridden;
    std::string base = environment("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, so with HOME=/home/u the folder sits under
    // /home/u/.local/share.
    if (base.empty() || base.front() != '/') base = environment("HOME") + "/.local/share";
    return base + "/Kestova VPS";
#endif
}

int checkMode(const Arguments& arguments) {
    if (arguments.positional.size() != 3) {
        std::cerr << usage;
        return exitUsage;
    }
    ClientContext context;
    context.writableDir = arguments.option("data-dir").value_or(defaultDataDir());
#ifndef _WIN32
    // The interface name defaults to one per effective user, e.g. euid 1000 gives "kvpn-1000"; the
    // options below override both defaults.
    context.tunInterfaceName = "kvpn-" + std::to_string(::geteuid());
    context.logOutput = context.writableDir + "/singbox.log";
#endif
    if (auto name = arguments.option("interface")) context.tunInterfaceName = *name;
    if (auto output = arguments.option("log-output")) context.logOutput = *output;

    std::string candidate;
    const std::string& source = arguments.positional[2];
    if (source == "-") {
        // Reading one byte past the limit keeps an oversized input oversized, so parseBounded
        // refuses it instead of a truncated document being checked.
        candidate.resize(maxDocumentBytes + 1);
        std::cin.read(candidate.data(), static_cast<std::streamsize>(candidate.size()));
        candidate.resize(static_cast<std::size_t>(std::cin.gcount()));
    } else {
        std::string error;
        const auto text = readBounded(fsPath(source), maxDocumentBytes, &error);
        if (!text) {
            std::cerr << "kestova-tun-guard: " << error << "\n";
            return exitUsage;
        }
        candidate = *text;
    }
    const Verdict verdict =
        checkAgainstTemplate(fsPath(arguments.positional[1]), candidate, context);
    if (verdict.accepted) {
        std::cout << "accepted\n";
        return exitAccepted;
    }
    std::cout << "refused: " << verdict.reason << "\n";
    return exitRefused;
}

}  // namespace
}  // namespace kestova::guard

int main(int argc, char** argv) {
    using namespace kestova::guard;
    std::vector<std::string> words(argv, argv + argc);
#ifdef _WIN32
    // The narrow arguments are in the ANSI code page; paths may need more than that.
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        words.clear();
        for (int i = 0; i < argc; ++i) {
            // The sizing call counts the terminating null, hence size - 1 characters; a failed
            // conversion (size 0) yields an empty word.
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string word(std::size_t(size > 0 ? size - 1 : 0), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
            words.push_back(word);
        }
        LocalFree(wide);
    }
#endif
    Arguments arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string word = words[i];
        // Any word longer than "--" that starts with it takes the next word as its value, even one
        // starting with "--"; a repeated option keeps its last value, and a bare "--" stays
        // positional.
        if (word.size() > 2 && word.rfind("--", 0) == 0) {
            const std::string name = word.substr(2);
            if (i + 1 < words.size()) {
                arguments.options[name] = words[++i];
            } else {
                std::cerr << "kestova-tun-guard: " << word << " needs a value\n" << usage;
                return exitUsage;
            }
        } else {
            arguments.positional.push_back(word);
        }
    }
    const std::string mode = arguments.positional.empty() ? "" : arguments.positional.front();
    if (mode == "check") return checkMode(arguments);
#ifdef _WIN32
    if (mode == "run") return runMode(arguments);
#else
    if (mode == "prepare") return prepareMode(arguments);
#endif
    std::cerr << usage;
    return exitUsage;
}
