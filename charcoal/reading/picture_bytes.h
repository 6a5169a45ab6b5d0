// A picture's bytes, wherever they are: in memory (standard input, a file
// read whole) or in a file opened once and read through its descriptor from
// then on. The file checked is the file read, whatever its name holds
// ("[...]" included), and nothing of it is mapped: a file that another
// program shortens while it is read gives short reads and an error in
// words, never SIGBUS. libvips reads it through sources made here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _VipsSource VipsSource;

// Bytes shown at `at` in place of those there (a TIFF's page shown alone).
struct BytePatch {
  uint64_t at;
  std::vector<uint8_t> bytes;
};

class PictureBytes : public std::enable_shared_from_this<PictureBytes> {
 public:
  // The regular file at path, opened, or nullptr with the reason in the
  // user's terms (no such file, a folder, a pipe, empty, too many open
  // files, ...).
  static std::shared_ptr<PictureBytes> OpenFile(const std::string& path, std::string* reason);
  // Bytes in memory, owned, or (owner empty) the caller's, which outlive
  // every use of what is made of them.
  static std::shared_ptr<PictureBytes> InMemory(const uint8_t* data, size_t size,
                                                std::shared_ptr<const void> owner = nullptr);
  ~PictureBytes();
  PictureBytes(const PictureBytes&) = delete;
  PictureBytes& operator=(const PictureBytes&) = delete;

  uint64_t size() const { return size_; }          // a file's when it was opened
  const uint8_t* memory() const { return data_; }  // nullptr for a file
  // Up to count bytes at `at` into to: how many there were (fewer at the
  // end), -1 when the file could not be read.
  int64_t Read(uint64_t at, void* to, size_t count) const;
  // All of them in memory (what only a whole file is read from): itself
  // when in memory, or nullptr with the reason.
  std::shared_ptr<PictureBytes> Whole(std::string* reason);
  // A libvips source over the bytes, with patches shown over them: seekable,
  // never mapped, and holding the file open while libvips holds it. The
  // caller owns the reference.
  VipsSource* NewSource(std::vector<BytePatch> patches = {});
  // 1 with the reason when the file is now shorter than when it was opened.
  int Shortened(std::string* reason) const;

 private:
  PictureBytes() = default;
  int descriptor_ = -1;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::shared_ptr<const void> owner_;
};
