#pragma once

// Native code is reached only through named method channels on the process-wide messenger the
// host installs. To call a method from a coroutine:
//
//     #include "core/platform/platform_channels.h"
//
//     channel::EncodableMap arguments;
//     arguments[channel::EncodableValue("pid")] = channel::EncodableValue(std::int64_t(pid));
//     const channel::MethodResponse response = co_await invokePlatformMethod(
//         "kestova/desktop", "assignPidToJob", channel::EncodableValue(std::move(arguments)));
//     if (!response.isSuccess()) {
//         logger().warning(QStringLiteral("[xray] job: %1")
//                              .arg(QString::fromStdString(response.describe())));
//     }
//
// The call never throws for the native side's answers: `response.kind` tells success (`value`
// holds the result), an error reply (`error.code`, `error.message`, `error.details`), "not
// implemented", no handler on the channel (also when no messenger is installed, as in most
// tests), or an unreadable reply. Tests install their own messenger with setPlatformMessenger
// and register handlers on it (channel::MethodChannel(messenger, name).setMethodCallHandler).

#include <QCoroTask>

#include <string>

#include "channel/binary_messenger.h"
#include "channel/encodable_value.h"
#include "channel/method_response.h"

namespace kestova {

// The messenger of this process, or nullptr before the host installed one. Not owned.
channel::BinaryMessenger* platformMessenger();
void setPlatformMessenger(channel::BinaryMessenger* messenger);

// Invokes `method` on `channelName` through the platform messenger and waits for the reply.
QCoro::Task<channel::MethodResponse> invokePlatformMethod(std::string channelName,
                                                          std::string method,
                                                          channel::EncodableValue arguments = {});

}  // namespace kestova
