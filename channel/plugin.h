#pragma once

namespace kestova::channel {

// Base of native plugin objects; the registrar owns them and destroys them with the host.
class Plugin {
public:
    virtual ~Plugin() = default;
};

}  // namespace kestova::channel
