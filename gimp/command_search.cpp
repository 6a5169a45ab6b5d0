/*
 * Finds the charcoal command, builds the words it is run with and words the reason when it cannot
 * draw. FindCharcoalCommand tries the environment variable, then the plug-in's own prefix, then
 * PATH. Its result and its note of where it looked are what MissingForDrawing takes.
 */
#include "command_search.h"

#include <glib.h>
#include <stdlib.h>

#include "filter_settings.h"
#include "host_request.h"

namespace {

// The plug-in's folder lies this many folders below the prefix:
// lib/gimp/API/plug-ins/charcoal, as GIMP 2.10 and 3 both want it.
const int kPluginFolderDepth = 5;

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Gives the path back if it can be run, else "". Folders are ruled out apart, since they usually
// carry the executable bit too.
std::string Executable(const std::string& path) {
  return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
                 !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)
             ? path
             : std::string();
}

std::string PrefixCommand(const std::string& pluginPath) {
  // Symbolic links are resolved first, so that the folders counted are those of the real
  // installation.
  char* real = realpath(pluginPath.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string prefix = Parent(real);
  free(real);
  // From /usr/lib/gimp/2.0/plug-ins/charcoal, five steps up leave /usr, hence /usr/bin/charcoal.
  for (int up = 0; up < kPluginFolderDepth; up++) prefix = Parent(prefix);
  return prefix + "/bin/charcoal";
}

}  // namespace

std::string FindCharcoalCommand(const std::string& pluginPath, std::string* searched) {
  const char* named = g_getenv("CHARCOAL_COMMAND");
  if (named != nullptr && named[0] != '\0') {
    *searched = std::string("at ") + named + " (CHARCOAL_COMMAND)";
    // A variable that is set decides alone: if it names nothing that can be run, the answer is ""
    // and neither the prefix nor PATH is tried.
    return Executable(named);
  }
  const std::string beside = PrefixCommand(pluginPath);
  // *searched is left untouched on this return.
  if (!Executable(beside).empty()) return beside;
  *searched = "at " + beside + " or on PATH";
  gchar* found = g_find_program_in_path("charcoal");
  const std::string onPath = found != nullptr ? found : "";
  g_free(found);
  return onPath;
}

std::vector<std::string> DrawingCommandLine(const std::string& command,
                                            const CharcoalParams& settings) {
  std::vector<std::string> words = {command};
  for (const std::string& word : SettingWords(settings)) words.push_back(word);
  // After "--" the two "-" are operands rather than options: standard input, then standard output.
  for (const char* word : {"--bar", "--format", "ppm", "--", "-", "-"}) words.push_back(word);
  return words;
}

std::string MissingForDrawing(const std::string& command, const std::string& searched) {
  if (command.empty()) {
    return "The charcoal command was not found " + searched +
           ": install charcoal, or name it in CHARCOAL_COMMAND.";
  }
  // The host side runs wine from PATH; without it the command could only say
  // that its host program stopped.
  gchar* wine = g_find_program_in_path("wine");
  // Only whether it was found matters: the pointer is compared with null below, not read.
  g_free(wine);
  if (wine == nullptr) {
    return "Wine is not installed, and the charcoal effect runs under it: install wine and wine32.";
  }
  return std::string();
}
