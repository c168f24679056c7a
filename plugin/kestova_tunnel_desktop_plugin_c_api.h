/* The desktop plugin's only export: the host calls it once with the plugin's registrar. */
#ifndef KESTOVA_TUNNEL_DESKTOP_PLUGIN_C_API_H
#define KESTOVA_TUNNEL_DESKTOP_PLUGIN_C_API_H

#include "channel/plugin_registrar.h"

#if defined(_WIN32)
#ifdef KESTOVA_TUNNEL_DESKTOP_PLUGIN_IMPLEMENTATION
#define KESTOVA_TUNNEL_DESKTOP_PLUGIN_EXPORT __declspec(dllexport)
#else
#define KESTOVA_TUNNEL_DESKTOP_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define KESTOVA_TUNNEL_DESKTOP_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the channel "kestova/desktop" and hands the plugin object to the registrar. */
KESTOVA_TUNNEL_DESKTOP_PLUGIN_EXPORT void KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(
    KestovaPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
