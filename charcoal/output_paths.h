// The rules of paths for a batch: names joined and split, folders made and
// listed, and whether a path can take an output before anything is drawn.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "picture_formats.h"

// An input file as the file system knows it, for the same-file check.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::string JoinPath(const std::string& folder, const std::string& name);
// path named from the top: a relative one from the working folder.
std::string AbsolutePath(const std::string& path);
std::string NameOf(const std::string& path);
// "." for a bare name, "/" for a name at the top.
std::string FolderOf(const std::string& path);
// name with its extension (if any) replaced by the format's.
std::string WithExtension(const std::string& name, const OutputFormat* format);
int IsFolder(const std::string& path);
// mkdir -p: 0 with errno set when a part cannot be made.
int MakeFolders(const std::string& path);
// -o names one file for its one input: a picture's name (by its
// extension) without %s, not ending in / and no folder there.
int IsOutputFile(const std::string& output);
// -o names a pattern (it holds %s) or one file, rather than a folder.
int IsOutputPattern(const std::string& output);
// Why making path failed (errno), in the user's terms.
std::string CreationError(const std::string& path);
// The file an output path names: a link there is followed, hop by hop, only
// where the kernel's protected_symlinks rule would follow it (the link is
// the caller's, or its folder's owner's, or the folder is not sticky and
// world-writable), so that another user's link in a shared folder cannot
// aim a run at a file of the caller's. What it names must be a regular file
// or nothing yet: a device, pipe or socket is never replaced. 0 with the
// reason when it may not be written.
int ResolveOutput(const std::string& path, std::string* target, std::string* reason);
// Why path cannot be an output, or empty when it can: its folder, a folder
// in its place, a link not followed, a device, one of the inputs or a file
// the caller may not write (unless overwrite), a temporary refused: made
// and removed when probe, else found without making anything where the
// file system can tell so.
std::string OutputRefusal(const std::vector<FileIdentity>& inputs, int overwrite,
                          const std::string& path, int probe = 1);
// Why folder could not take outputs (as it is, or made with its parents
// where it is missing), or empty when it could: found as OutputRefusal
// finds it without a probe.
std::string FolderRefusal(const std::string& folder);
