/*
 * Splits and joins path names as plain text, makes folders, and tests whether an output could be
 * written before any drawing starts. OutputRefusal ties these together: it checks the folder, then
 * what already stands at the path, and last makes and discards a real temporary file. Failures
 * travel through errno, so a caller has to ask for the reason before another system call replaces
 * it.
 */
#include "output_paths.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture_write.h"
#include "stop_sweep.h"

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Takes a bare name, not a path. Only the last extension goes: a.tar.gz becomes a.tar.png. A
// leading dot starts no extension, so .photo becomes .photo.png.
std::string WithExtension(const std::string& name, const OutputFormat* format) {
  size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ExtensionOf(format);
}

int IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int MakeFolders(const std::string& path) {
  // Starts at 1 so that the leading slash of an absolute path is not taken for a folder. For a/b
  // it makes a, then a/b.
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return 0;
  }
  // EEXIST is also what mkdir reports when a file has that name, so the end result is checked.
  return IsFolder(path) ? 1 : (errno = ENOTDIR, 0);
}

int IsOutputPattern(const std::string& output) { return output.find("%s") != std::string::npos; }

std::string CreationError(const std::string& path) {
  // Kept at once, because the stat inside IsFolder may overwrite errno.
  const int error = errno;
  std::string folder = FolderOf(path);
  // The folder is there, yet nothing can be made in it (/proc, /sys).
  if (error == ENOENT && IsFolder(folder)) return "the folder " + folder + " takes no new files";
  return DescribeFileError(error);
}

std::string OutputRefusal(const std::vector<FileIdentity>& inputs, int overwrite,
                          const std::string& path) {
  if (path == "-") return "";
  struct stat status;
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &status) != 0) return DescribeFileError(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is a file, not a folder";
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (!overwrite) {
      for (const FileIdentity& input : inputs) {
        // Device and inode together identify a file, and stat follows links, so an input is
        // recognised under another name too.
        if (input.device == status.st_dev && input.inode == status.st_ino) {
          return "it is one of the inputs (give --overwrite to replace it)";
        }
      }
    }
  }
  // The same temporary the real write makes.
  std::string temporary;
  int probe = CreateTemporary(path, &temporary);
  if (probe < 0) return CreationError(path);
  close(probe);
  DiscardTemporary(temporary);
  return "";
}
