#pragma once

// The guard's command line, parsed once, and the modes beside "check" that each platform's
// service manager starts.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestova::guard {

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--name value", without the dashes

    std::optional<std::string> option(const std::string& name) const {
        const auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
};

// The folder of the running guard (where the template and sing-box are installed).
std::string programFolder();

#ifdef _WIN32
// The Windows service's program: "run". Returns the process exit code.
int runMode(const Arguments& arguments);
#else
// The Linux unit's start step, as root: "prepare USER".
int prepareMode(const Arguments& arguments);
#endif

}  // namespace kestova::guard
