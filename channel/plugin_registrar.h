/* The C interface between the host and a native plugin library. The host fills one registrar
 * per plugin and passes it to the plugin's exported registration function; plugin and host
 * each carry their own copy of the channel code, so only these C types cross the boundary.
 * All calls happen on the host's UI thread. */
#ifndef KESTOVA_CHANNEL_PLUGIN_REGISTRAR_H
#define KESTOVA_CHANNEL_PLUGIN_REGISTRAR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESTOVA_PLUGIN_REGISTRAR_VERSION 1u

/* One pending reply, owned by the host until the plugin answers it with sendReply. */
typedef struct KestovaMessageReply KestovaMessageReply;

/* A message arriving on a channel the plugin listens to. The plugin must answer it exactly
 * once, now or later, through the registrar's sendReply (size 0 = "not implemented"). */
typedef void (*KestovaMessageCallback)(const uint8_t* message, size_t size,
                                       KestovaMessageReply* reply, void* userData);

/* The answer to a message the plugin sent: handled is 0 when nothing listens on the channel.
 * Called exactly once. */
typedef void (*KestovaReplyCallback)(int handled, const uint8_t* reply, size_t size,
                                     void* userData);

typedef struct KestovaPluginRegistrar {
    uint32_t version; /* KESTOVA_PLUGIN_REGISTRAR_VERSION */
    const char* name; /* the plugin's registrar name */
    void* host;       /* the host's own state */

    /* Installs (callback != NULL) or removes (callback == NULL) the plugin's handler of a
     * channel. releaseUserData, if given, runs once the host no longer needs userData. */
    void (*setMessageHandler)(struct KestovaPluginRegistrar* registrar, const char* channel,
                              KestovaMessageCallback callback, void* userData,
                              void (*releaseUserData)(void* userData));
    /* Answers a message; consumes reply. */
    void (*sendReply)(KestovaMessageReply* reply, const uint8_t* data, size_t size);
    /* Sends a message to the handler of a channel on the host's side. */
    void (*send)(struct KestovaPluginRegistrar* registrar, const char* channel,
                 const uint8_t* message, size_t size, KestovaReplyCallback callback,
                 void* userData);
    /* Hands a plugin object to the host, which destroys it after removing the plugin's
     * handlers. */
    void (*addPlugin)(struct KestovaPluginRegistrar* registrar, void* plugin,
                      void (*destroyPlugin)(void* plugin));
} KestovaPluginRegistrar;

typedef KestovaPluginRegistrar* KestovaPluginRegistrarRef;

#ifdef __cplusplus
}
#endif

#endif
