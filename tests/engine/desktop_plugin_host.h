#pragma once

#include <QList>

#include "channel/binary_messenger.h"
#include "channel/host_plugin_registrar.h"

namespace kestova::test {

// The host's side of the desktop channel for a test: a messenger with the real desktop plugin
// registered, installed as the platform messenger while it lives. It also notes every pid the
// application asks to bind.
class DesktopPluginHost {
public:
    DesktopPluginHost();
    ~DesktopPluginHost();
    DesktopPluginHost(const DesktopPluginHost&) = delete;
    DesktopPluginHost& operator=(const DesktopPluginHost&) = delete;

    const QList<qint64>& assignedPids() const { return m_messenger.pids; }

private:
    struct RecordingMessenger : channel::BinaryMessenger {
        void send(const std::string& channel, const channel::ByteBuffer& message,
                  channel::BinaryReplyCallback onReply) override;
        QList<qint64> pids;
    };
    RecordingMessenger m_messenger;
    channel::HostPluginRegistrar m_registrar;
};

}  // namespace kestova::test
