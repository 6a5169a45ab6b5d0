// Loads a plug-in file by path and finds its four exports, as the editor does.
#pragma once

#include <windows.h>

#include "../host/host_records.h"

typedef int32_t(HOSTCALL* ZpiQueryItemsFn)(PluginItemInfo** item);
typedef int32_t(HOSTCALL* ZpiGetInfoFn)(const char* itemName, int32_t reserved, uint32_t infoFlags,
                                        CharcoalParams* defaults);
typedef int32_t(HOSTCALL* ZpiActionFn)(const char* itemName, HWND owner, uint32_t flags,
                                       int32_t requestTag, CharcoalParams* params,
                                       int32_t pixelFormat, BufferHandle source,
                                       int32_t passThrough, BufferHandle* destination,
                                       HostCallbackRecord* callbackRecord);
typedef int32_t(HOSTCALL* ZpiAskStylerFn)(void);

struct PluginModule {
  HMODULE module;
  ZpiQueryItemsFn queryItems;
  ZpiGetInfoFn getInfo;
  ZpiActionFn action;
  ZpiAskStylerFn askStyler;
};

// path is UTF-8. 1 when the file loaded and has all four exports; else 0 with a reason in
// error (a line a person reads) and nothing left loaded.
int LoadPlugin(const char* path, PluginModule* plugin, char* error, int errorSize);
void UnloadPlugin(PluginModule* plugin);
