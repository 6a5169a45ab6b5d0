#include "pnm_header.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// The bytes one at a time from a position, read in blocks.
class ByteScanner {
 public:
  ByteScanner(const PictureBytes& bytes, uint64_t at) : bytes_(bytes), at_(at) {}
  // The next byte, or -1 at the end.
  int Get() {
    if (at_ < start_ || at_ >= start_ + filled_) {
      start_ = at_;
      const int64_t got = bytes_.Read(at_, block_, sizeof block_);
      filled_ = got > 0 ? static_cast<size_t>(got) : 0;
      if (filled_ == 0) return -1;
    }
    return block_[at_++ - start_];
  }
  uint64_t at() const { return at_; }
  // To the end of the line, its '\n' included.
  void SkipLine() {
    for (int c = Get(); c >= 0 && c != '\n';) c = Get();
  }
  // The next run of non-space as libvips finds it (comments skipped), into
  // text (at most its first 31 bytes); 0 at the end.
  int Token(std::string* text) {
    int c;
    do {
      c = Get();
      if (c == '#') {
        SkipLine();
        c = Get();
      }
    } while (c >= 0 && isspace(c));
    if (c < 0) return 0;
    if (text != nullptr) text->clear();
    for (; c >= 0 && !isspace(c); c = Get()) {
      if (text != nullptr && text->size() < 31) text->push_back(static_cast<char>(c));
    }
    // The space after it is left, as libvips leaves it for the line's end.
    if (c >= 0) at_--;
    return 1;
  }

 private:
  const PictureBytes& bytes_;
  uint64_t at_, start_ = 0;
  size_t filled_ = 0;
  uint8_t block_[1 << 16];
};

}  // namespace

int ReadPnmHeader(const PictureBytes& bytes, PnmHeader* header) {
  *header = PnmHeader{};
  ByteScanner scan(bytes, 0);
  const int first = scan.Get(), kind = scan.Get();
  const std::string kinds = "123456Ff";
  if (first != 'P' || kind < 0 || kinds.find(static_cast<char>(kind)) == std::string::npos) {
    return 0;
  }
  header->ascii = kind >= '1' && kind <= '3';
  header->bands = kind == '3' || kind == '6' || kind == 'F' ? 3 : 1;
  header->bits = kind == '1' || kind == '4' ? 1 : kind == 'F' || kind == 'f' ? 32 : 8;
  std::string width, height, largest;
  if (!scan.Token(&width) || !scan.Token(&height)) return 0;
  header->width = std::max(0ll, strtoll(width.c_str(), nullptr, 10));
  header->height = std::max(0ll, strtoll(height.c_str(), nullptr, 10));
  if (header->bits > 1 && !scan.Token(&largest)) return 0;
  if (header->bits == 8) {
    const long long value = strtoll(largest.c_str(), nullptr, 10);
    header->bits = value > 65535 ? 32 : value > 255 ? 16 : 8;
  }
  scan.SkipLine();
  header->dataAt = scan.at();
  return header->width > 0 && header->height > 0;
}

int CheckPnmData(const PictureBytes& bytes, const PnmHeader& header, std::string* reason) {
  const uint64_t size = bytes.size();
  if (!header.ascii) {
    const uint64_t rowBytes =
        header.bits == 1 ? (header.width + 7) / 8 : header.width * header.bands * (header.bits / 8);
    const uint64_t needed = rowBytes * header.height;
    const uint64_t held = size > header.dataAt ? size - header.dataAt : 0;
    if (held >= needed) return 1;
    *reason = "the file is truncated (it holds " + std::to_string(held) + " of the " +
              std::to_string(needed) + " bytes of pixels its header declares)";
    return 0;
  }
  const uint64_t needed = header.width * header.height * header.bands;
  ByteScanner scan(bytes, header.dataAt);
  uint64_t held = 0;
  while (held < needed && scan.Token(nullptr)) held++;
  if (held == needed) return 1;
  *reason = "the file is truncated (it holds " + std::to_string(held) + " of the " +
            std::to_string(needed) + " values its header declares)";
  return 0;
}
