#include "output_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture_write.h"
#include "stop_sweep.h"

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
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

int IsOutputFile(const std::string& output) {
  return output.find("%s") == std::string::npos && !output.empty() && output.back() != '/' &&
         IsPictureExtension(output) && !IsFolder(output);
}

int IsOutputPattern(const std::string& output) {
  return output.find("%s") != std::string::npos || IsOutputFile(output);
}

std::string CreationError(const std::string& path) {
  // Kept at once, because the stat inside IsFolder may overwrite errno.
  const int error = errno;
  std::string folder = FolderOf(path);
  // The folder is there, yet nothing can be made in it (/proc, /sys).
  if (error == ENOENT && IsFolder(folder)) return "the folder " + folder + " takes no new files";
  return DescribeFileError(error);
}

namespace {

// Linux's own rule for links in sticky world-writable folders (/tmp).
int MayFollow(const struct stat& link, const struct stat& folder) {
  const int shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Why folder takes no new files, or empty: the real write's temporary,
// made and removed (which sweeps what killed runs left there). A run only
// planned asks for an unnamed file (O_TMPFILE) instead, which leaves no
// trace, not even a changed time; a file system without them (vfat, /proc)
// still gets the temporary: /proc lets root's access(2) pass and refuses
// every new name.
std::string CreationRefusal(const std::string& folder, int probe) {
  const std::string inside = JoinPath(folder, "probe");
  if (!probe) {
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) return close(unnamed), "";
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return CreationError(inside);
  }
  std::string temporary;
  const int made = CreateTemporary(inside, &temporary);
  if (made < 0) return CreationError(inside);
  close(made);
  DiscardTemporary(temporary);
  return "";
}

}  // namespace

int ResolveOutput(const std::string& path, std::string* target, std::string* reason) {
  std::string at = path;
  for (int hops = 0;; hops++) {
    struct stat status;
    if (lstat(at.c_str(), &status) != 0) {
      // Nothing there yet (its folder says why, later); a link to nothing is
      // itself replaced, as it always was.
      *target = hops == 0 ? at : path;
      return 1;
    }
    if (S_ISREG(status.st_mode)) {
      *target = at;
      return 1;
    }
    if (S_ISDIR(status.st_mode)) return *reason = "it is a folder", 0;
    if (!S_ISLNK(status.st_mode)) {
      *reason = "it is a device, a pipe or a socket, not a file (- writes to standard output)";
      return 0;
    }
    if (hops >= 40) return *reason = DescribeFileError(ELOOP), 0;
    struct stat folder;
    if (stat(FolderOf(at).c_str(), &folder) != 0) return *reason = DescribeFileError(errno), 0;
    if (!MayFollow(status, folder)) {
      *reason = "it is a link of another user's in a shared folder, not followed";
      return 0;
    }
    char aim[PATH_MAX];
    const ssize_t bytes = readlink(at.c_str(), aim, sizeof aim - 1);
    if (bytes <= 0) return *reason = DescribeFileError(bytes < 0 ? errno : ENOENT), 0;
    const std::string next(aim, static_cast<size_t>(bytes));
    at = next[0] == '/' ? next : JoinPath(FolderOf(at), next);
  }
}

std::string OutputRefusal(const std::vector<FileIdentity>& inputs, int overwrite,
                          const std::string& path, int probe) {
  if (path == "-") return "";
  std::string target, reason;
  if (!ResolveOutput(path, &target, &reason)) return reason;
  struct stat status;
  const std::string folder = FolderOf(target);
  if (stat(folder.c_str(), &status) != 0) return DescribeFileError(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is a file, not a folder";
  if (stat(target.c_str(), &status) == 0 && !overwrite) {
    for (const FileIdentity& input : inputs) {
      if (input.device == status.st_dev && input.inode == status.st_ino) {
        return "it is one of the inputs (give --overwrite to replace it)";
      }
    }
    // As cp does: a file its owner made read-only is not replaced unasked.
    // (root may write anything, and cp does not ask root either.)
    if (geteuid() != 0 && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return "it is read-only (give --overwrite to replace it)";
    }
  }
  return CreationRefusal(folder, probe);
}

std::string FolderRefusal(const std::string& folder) {
  // The nearest folder there is: it must take the missing ones.
  std::string there = folder;
  struct stat status;
  while (stat(there.c_str(), &status) != 0) {
    if (errno != ENOENT) return DescribeFileError(errno);
    there = FolderOf(there);
  }
  if (!S_ISDIR(status.st_mode)) {
    return there == folder ? "it is a file, not a folder" : DescribeFileError(ENOTDIR);
  }
  return CreationRefusal(there, 0);
}
