/*
 * Loads a DLL and resolves its entry points into a PluginModule, all or nothing: the record is
 * cleared first and filled only when every export is found. A failed load thus leaves it empty,
 * and UnloadPlugin may still be called on it.
 */
#include "plugin_loader.h"

#include <stdio.h>

#include "wide_text.h"

namespace {

FARPROC FindExport(HMODULE module, const char* name, const char* path, char* error,
                   int errorSize) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) snprintf(error, errorSize, "%s: no export named %s", path, name);
  return proc;
}

}  // namespace

int LoadPlugin(const char* path, PluginModule* plugin, char* error, int errorSize) {
  *plugin = PluginModule{};
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (module == nullptr) {
    // Read at once, before another system call can replace the code.
    DWORD code = GetLastError();
    const char* reason = code == ERROR_MOD_NOT_FOUND ? "no such file, or a DLL it needs is missing"
                         : code == ERROR_BAD_EXE_FORMAT ? "not a 32-bit Windows DLL"
                                                        : nullptr;
    if (reason != nullptr) {
      snprintf(error, errorSize, "%s: cannot load the plug-in (%s)", path, reason);
    } else {
      snprintf(error, errorSize, "%s: cannot load the plug-in (Windows error %lu)", path, code);
    }
    return 0;
  }
  // Each lookup runs only if the one before succeeded, so error names the first missing export and
  // a non-null styler means that all four were found.
  FARPROC query = FindExport(module, "z32zPiQueryItems", path, error, errorSize);
  FARPROC info = query ? FindExport(module, "z32zPiGetInfo", path, error, errorSize) : nullptr;
  FARPROC action = info ? FindExport(module, "z32zPiAction", path, error, errorSize) : nullptr;
  FARPROC styler = action ? FindExport(module, "z32zPiAskStyler", path, error, errorSize) : nullptr;
  if (styler == nullptr) {
    FreeLibrary(module);
    return 0;
  }
  plugin->module = module;
  plugin->queryItems = reinterpret_cast<ZpiQueryItemsFn>(reinterpret_cast<void*>(query));
  plugin->getInfo = reinterpret_cast<ZpiGetInfoFn>(reinterpret_cast<void*>(info));
  plugin->action = reinterpret_cast<ZpiActionFn>(reinterpret_cast<void*>(action));
  plugin->askStyler = reinterpret_cast<ZpiAskStylerFn>(reinterpret_cast<void*>(styler));
  return 1;
}

void UnloadPlugin(PluginModule* plugin) {
  // The function pointers point into the module and die with it; clearing the record also makes a
  // second unload do nothing.
  if (plugin->module != nullptr) FreeLibrary(plugin->module);
  *plugin = PluginModule{};
}
