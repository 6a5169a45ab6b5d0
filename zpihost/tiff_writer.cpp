// TIFF output written here rather than by WIC: Wine's encoder ignores the
// compression option (it always writes uncompressed strips) and takes no
// colour profile. Little-endian, one IFD per frame, chunky 8-bit RGB or
// RGBA (unassociated alpha), one strip per frame, the resolution and the
// ICC profile (tag 34675). The input's compression is kept when it is one
// written here (none, LZW, PackBits); any other, and pictures that were no
// TIFF, get LZW, the lossless one every reader knows.
#include <string.h>

#include "image_io.h"
#include "byte_order.h"
#include "lzw_codes.h"

namespace {

enum TiffType : uint16_t { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

enum TiffCompression : uint16_t { kNone = 1, kLzw = 5, kPackBits = 32773 };

struct TiffEntry {
  uint16_t tag;
  TiffType type;
  std::vector<uint8_t> value;  // little-endian, count follows from the type
};

void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TiffEntry Shorts(uint16_t tag, std::initializer_list<uint32_t> values) {
  TiffEntry entry{tag, kShort, {}};
  for (uint32_t value : values) PutLittle16(&entry.value, value);
  return entry;
}

TiffEntry Long(uint16_t tag, uint32_t value) {
  TiffEntry entry{tag, kLong, {}};
  PutLittle32(&entry.value, value);
  return entry;
}

TiffEntry Rational(uint16_t tag, double value) {
  TiffEntry entry{tag, kRational, {}};
  PutLittle32(&entry.value, static_cast<uint32_t>(value * 100 + 0.5));
  PutLittle32(&entry.value, 100);
  return entry;
}

// MSB-first codes, as TIFF's LZW packs them.
struct TiffCodes {
  std::vector<uint8_t>* out;
  uint32_t bits;
  int count;
};

void PutTiffCode(void* sink, uint32_t code, int width) {
  TiffCodes* codes = static_cast<TiffCodes*>(sink);
  codes->bits = codes->bits << width | code;
  codes->count += width;
  for (; codes->count >= 8; codes->count -= 8) {
    codes->out->push_back(static_cast<uint8_t>(codes->bits >> (codes->count - 8)));
  }
}

// PackBits, row by row as TIFF wants: runs of 2 to 128 equal bytes, or
// literal stretches of up to 128.
void PackRow(const uint8_t* row, size_t size, std::vector<uint8_t>* out) {
  size_t at = 0;
  while (at < size) {
    size_t run = 1;
    while (at + run < size && run < 128 && row[at + run] == row[at]) run++;
    if (run >= 2) {
      out->push_back(static_cast<uint8_t>(257 - run));
      out->push_back(row[at]);
      at += run;
      continue;
    }
    size_t literal = 1;
    while (at + literal < size && literal < 128 &&
           !(at + literal + 1 < size && row[at + literal] == row[at + literal + 1])) {
      literal++;
    }
    out->push_back(static_cast<uint8_t>(literal - 1));
    out->insert(out->end(), row + at, row + at + literal);
    at += literal;
  }
}

std::vector<uint8_t> FrameSamples(const Picture& picture) {
  const int alpha = !picture.alpha.empty();
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> samples;
  samples.reserve(count * (alpha ? 4 : 3));
  for (size_t i = 0; i < count; i++) {
    samples.insert(samples.end(), &picture.pixels[i * 3], &picture.pixels[i * 3] + 3);
    if (alpha) samples.push_back(picture.alpha[i]);
  }
  return samples;
}

std::vector<uint8_t> CompressStrip(const std::vector<uint8_t>& samples, size_t rowBytes,
                                   uint16_t compression) {
  std::vector<uint8_t> strip;
  if (compression == kLzw) {
    TiffCodes codes{&strip, 0, 0};
    CompressLzw(samples.data(), samples.size(), LzwVariant{8, 1}, PutTiffCode, &codes);
    if (codes.count > 0) strip.push_back(static_cast<uint8_t>(codes.bits << (8 - codes.count)));
  } else if (compression == kPackBits) {
    for (size_t at = 0; at < samples.size(); at += rowBytes) PackRow(&samples[at], rowBytes, &strip);
  } else {
    strip = samples;
  }
  return strip;
}

}  // namespace

void EncodeTiff(const PictureFile& file, std::vector<uint8_t>* bytes) {
  const uint16_t compression = file.tiffCompression == kNone || file.tiffCompression == kPackBits
                                   ? static_cast<uint16_t>(file.tiffCompression)
                                   : static_cast<uint16_t>(kLzw);
  bytes->assign({'I', 'I', 42, 0, 0, 0, 0, 0});
  size_t nextIfdAt = 4;  // where the offset of the next IFD goes
  for (const Picture& picture : file.frames) {
    const int alpha = !picture.alpha.empty();
    const uint32_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> strip =
        CompressStrip(FrameSamples(picture), static_cast<size_t>(picture.width) * channels, compression);
    const uint32_t stripAt = static_cast<uint32_t>(bytes->size());
    bytes->insert(bytes->end(), strip.begin(), strip.end());
    if (bytes->size() & 1) bytes->push_back(0);  // IFDs start on a word boundary

    std::vector<TiffEntry> entries = {
        Long(256, static_cast<uint32_t>(picture.width)),
        Long(257, static_cast<uint32_t>(picture.height)),
        alpha ? Shorts(258, {8, 8, 8, 8}) : Shorts(258, {8, 8, 8}),
        Shorts(259, {compression}),
        Shorts(262, {2}),  // RGB
        Long(273, stripAt),
        Shorts(277, {channels}),
        Long(278, static_cast<uint32_t>(picture.height)),
        Long(279, static_cast<uint32_t>(strip.size())),
    };
    if (file.dpiX > 0 && file.dpiY > 0) {
      entries.push_back(Rational(282, file.dpiX));
      entries.push_back(Rational(283, file.dpiY));
    }
    entries.push_back(Shorts(284, {1}));  // chunky
    if (file.dpiX > 0 && file.dpiY > 0) entries.push_back(Shorts(296, {2}));  // inches
    if (alpha) entries.push_back(Shorts(338, {2}));  // unassociated alpha
    if (!file.iccProfile.empty()) entries.push_back(TiffEntry{34675, kUndefined, file.iccProfile});

    SetU32(bytes, nextIfdAt, static_cast<uint32_t>(bytes->size()));
    const size_t ifdAt = bytes->size();
    const size_t valuesAt = ifdAt + 2 + entries.size() * 12 + 4;
    std::vector<uint8_t> values;  // what does not fit in an entry, after the IFD
    PutLittle16(bytes, static_cast<uint32_t>(entries.size()));
    for (const TiffEntry& entry : entries) {
      const uint32_t unit = entry.type == kShort ? 2 : entry.type == kLong ? 4 : entry.type == kRational ? 8 : 1;
      PutLittle16(bytes, entry.tag);
      PutLittle16(bytes, entry.type);
      PutLittle32(bytes, static_cast<uint32_t>(entry.value.size() / unit));
      if (entry.value.size() <= 4) {
        std::vector<uint8_t> inline4 = entry.value;
        inline4.resize(4, 0);
        bytes->insert(bytes->end(), inline4.begin(), inline4.end());
      } else {
        PutLittle32(bytes, static_cast<uint32_t>(valuesAt + values.size()));
        values.insert(values.end(), entry.value.begin(), entry.value.end());
        if (values.size() & 1) values.push_back(0);
      }
    }
    nextIfdAt = bytes->size();
    PutLittle32(bytes, 0);
    bytes->insert(bytes->end(), values.begin(), values.end());
  }
}
