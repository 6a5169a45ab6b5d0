/*
 * Holds a picture's encoded bytes, in memory or behind an open descriptor, and hands them out by
 * offset, as one whole block or as a libvips source. Read takes its offset from the caller and
 * keeps no position, so several sources can share one object, each with a position of its own in a
 * SourceReader. Sources hold a shared_ptr to the object, so the bytes last as long as libvips
 * needs them. The size is fixed at opening; Shortened compares it with the file's size now.
 */
#include "picture_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>

namespace {

// What a libvips source made here reads: the bytes from its own position,
// with the patches over them.
struct SourceReader {
  std::shared_ptr<PictureBytes> bytes;
  // Patches replace bytes but do not add to the length; where two overlap, the later in the list
  // wins.
  std::vector<BytePatch> patches;
  uint64_t position = 0;
};

gint64 ReadSource(VipsSourceCustom*, void* buffer, gint64 length, void* user) {
  SourceReader* reader = static_cast<SourceReader*>(user);
  const int64_t got = reader->bytes->Read(reader->position, buffer, static_cast<size_t>(length));
  if (got < 0) return -1;
  const uint64_t start = reader->position, end = start + got;
  for (const BytePatch& patch : reader->patches) {
    // Only the overlap of patch and block is copied. With bytes 100 to 149 read and a patch of 20
    // bytes at 140, 10 go to buffer + 40; the other 10 come with the next read.
    const uint64_t from = std::max(start, patch.at);
    const uint64_t to = std::min(end, patch.at + patch.bytes.size());
    if (from < to) {
      memcpy(static_cast<uint8_t*>(buffer) + (from - start), patch.bytes.data() + (from - patch.at),
             to - from);
    }
  }
  reader->position = end;
  return got;
}

gint64 SeekSource(VipsSourceCustom*, gint64 offset, int whence, void* user) {
  SourceReader* reader = static_cast<SourceReader*>(user);
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(reader->position)
                       : whence == SEEK_END ? static_cast<int64_t>(reader->bytes->size())
                                            : -1;
  // An unknown whence, with its base of -1, fails here as well. A position past the end is
  // allowed: Read then returns 0, the end of the file.
  if (base < 0 || base + offset < 0) return -1;
  reader->position = static_cast<uint64_t>(base + offset);
  return static_cast<gint64>(reader->position);
}

std::string OpenErrorText(int error) {
  if (error == ENOENT) return "there is no such file";
  if (error == EACCES) return "permission denied";
  if (error == EMFILE || error == ENFILE) return "too many open files";
  return strerror(error);
}

}  // namespace

std::shared_ptr<PictureBytes> PictureBytes::OpenFile(const std::string& path, std::string* reason) {
  // Only regular files are opened: libvips would sniff a device for ever,
  // a pipe would wait for a writer, and opening some devices does things.
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return *reason = OpenErrorText(errno), nullptr;
  if (S_ISDIR(status.st_mode)) return *reason = "it is a folder", nullptr;
  if (S_ISFIFO(status.st_mode)) {
    *reason = "it is a pipe, not a file (give it as standard input: - < " + path + ")";
    return nullptr;
  }
  const char* const kNotAFile = "it is a device or a socket, not a file";
  if (!S_ISREG(status.st_mode)) return *reason = kNotAFile, nullptr;
  // Not blocking, in case the name was made a pipe since.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return *reason = OpenErrorText(errno), nullptr;
  // The object takes the descriptor at once, so that its destructor closes it on the failing
  // returns below.
  std::shared_ptr<PictureBytes> file(new PictureBytes);
  file->descriptor_ = descriptor;
  // Asked again of the open descriptor, since the path may have come to name something else after
  // stat.
  if (fstat(descriptor, &status) != 0) return *reason = OpenErrorText(errno), nullptr;
  if (!S_ISREG(status.st_mode)) return *reason = kNotAFile, nullptr;
  if (status.st_size == 0) return *reason = "empty file", nullptr;
  file->size_ = static_cast<uint64_t>(status.st_size);
  return file;
}

std::shared_ptr<PictureBytes> PictureBytes::InMemory(const uint8_t* data, size_t size,
                                                     std::shared_ptr<const void> owner) {
  std::shared_ptr<PictureBytes> bytes(new PictureBytes);
  bytes->data_ = data;
  bytes->size_ = size;
  // The owner is held only to keep data alive; when it is null, the caller must see to that.
  bytes->owner_ = std::move(owner);
  return bytes;
}

PictureBytes::~PictureBytes() {
  if (descriptor_ >= 0) close(descriptor_);
}

// Fills as much of count as there is before size_. It returns fewer bytes only at the end or when
// the file has shrunk, and -1 on an error, even after some bytes were read.
int64_t PictureBytes::Read(uint64_t at, void* to, size_t count) const {
  if (at >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - at));
  if (data_ != nullptr) {
    memcpy(to, data_ + at, count);
    return static_cast<int64_t>(count);
  }
  size_t got = 0;
  while (got < count) {
    // pread leaves the descriptor's own offset alone, so reads from different sources do not
    // disturb each other. It may return less than asked, hence the loop.
    const ssize_t read = pread(descriptor_, static_cast<uint8_t*>(to) + got, count - got,
                               static_cast<off_t>(at + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return -1;
    if (read == 0) break;  // shortened since it was opened
    got += static_cast<size_t>(read);
  }
  return static_cast<int64_t>(got);
}

std::shared_ptr<PictureBytes> PictureBytes::Whole(std::string* reason) {
  if (data_ != nullptr) return shared_from_this();
  auto whole = std::make_shared<std::vector<uint8_t>>(size_);
  const int64_t got = Read(0, whole->data(), whole->size());
  if (got != static_cast<int64_t>(size_)) {
    // errno is saved before Shortened calls fstat, which could overwrite it. A short read sets no
    // errno, so EIO stands for it.
    const int error = got < 0 ? errno : EIO;
    if (!Shortened(reason)) *reason = strerror(error);
    return nullptr;
  }
  // The vector is passed as its own owner and lives as long as the new object, which does not need
  // the file.
  return InMemory(whole->data(), whole->size(), whole);
}

VipsSource* PictureBytes::NewSource(std::vector<BytePatch> patches) {
  // Each keeps the bytes (the file, open) while libvips holds the source.
  if (data_ != nullptr && patches.empty()) {
    // libvips reads this memory in place, without a copy, so a shared_ptr is tied to the source
    // and deleted with it.
    VipsSource* source = vips_source_new_from_memory(data_, size_);
    g_object_set_data_full(
        G_OBJECT(source), "charcoal-bytes", new std::shared_ptr<PictureBytes>(shared_from_this()),
        [](void* done) { delete static_cast<std::shared_ptr<PictureBytes>*>(done); });
    return source;
  }
  VipsSourceCustom* custom = vips_source_custom_new();
  SourceReader* reader = new SourceReader{shared_from_this(), std::move(patches), 0};
  g_signal_connect(custom, "read", G_CALLBACK(ReadSource), reader);
  g_signal_connect(custom, "seek", G_CALLBACK(SeekSource), reader);
  // The reader is freed with the source, not before: both signal handlers use it until then.
  g_object_set_data_full(G_OBJECT(custom), "charcoal-reader", reader,
                         [](void* done) { delete static_cast<SourceReader*>(done); });
  return VIPS_SOURCE(custom);
}

// Returns 0 and leaves reason alone for bytes in memory, which have no descriptor, and for a file
// that kept its size or grew.
int PictureBytes::Shortened(std::string* reason) const {
  struct stat status;
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0 ||
      static_cast<uint64_t>(status.st_size) >= size_) {
    return 0;
  }
  *reason = "the file was shortened while it was read (" + std::to_string(size_) +
            " bytes when opened, " + std::to_string(status.st_size) + " now)";
  return 1;
}
