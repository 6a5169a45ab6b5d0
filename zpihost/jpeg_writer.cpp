// JPEG output written here rather than by WIC: Wine's encoder ignores the
// ImageQuality option and always writes about quality 75 with 4:2:0 chroma.
// Baseline sequential JPEG, JFIF, 4:4:4 (no chroma subsampling), the
// example quantization tables of the JPEG standard scaled by the quality as
// the IJG library scales them, and the standard's example Huffman tables.
#include <math.h>
#include <string.h>

#include "image_io.h"
#include "byte_order.h"

namespace {

const double kPi = 3.14159265358979323846;
// Weight of the zero frequency in each direction of the cosine transform.
const float kInverseSqrt2 = 0.70710678f;

// Maps a place in JPEG's coding order to an index in a row by row block: place 2 is index 8, the
// start of the second row. It puts low frequencies first, so that zeros gather at the end.
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// In natural (row by row) order.
const uint8_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Also row by row. Coarser than the luma table in the high frequencies, where the eye notices less
// loss of colour.
const uint8_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The counts must add up to symbolCount: BuildCodes walks the symbols by the counts, while
// EncodeJpeg writes symbolCount of them to the file. Symbols are listed from the shortest code to
// the longest.
struct HuffmanSpec {
  uint8_t counts[16];  // codes of each length 1..16
  const uint8_t* symbols;
  int symbolCount;
};

// A DC symbol is the magnitude category of the difference, 0 to 11.
const uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The high four bits are the number of zeros skipped, the low four the category of the value after
// them: 0x31 is three zeros, then a value of category 1. 16 runs times 10 categories, plus 0x00
// and 0xF0, make 162.
const uint8_t kLumaAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// The same symbols in another order. End of block (0x00) comes first here and has a code of 2
// bits, against 4 in the luma table, because chroma blocks tend to end early.
const uint8_t kChromaAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Luma DC, luma AC, chroma DC, chroma AC; table classes and ids follow.
const HuffmanSpec kHuffmanSpecs[4] = {
    {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kLumaAcSymbols, 162},
    {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcSymbols, 12},
    {{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kChromaAcSymbols, 162},
};

// Indexed by symbol, not by position in the table. Length 0 marks a symbol without a code.
struct HuffmanCode {
  uint16_t code[256];
  uint8_t length[256];
};

// Canonical codes from the counts per length, as a decoder derives them.
void BuildCodes(const HuffmanSpec& table, HuffmanCode* codes) {
  memset(codes, 0, sizeof *codes);
  // Codes of one length count upwards, and a zero is appended when moving to the next length. For
  // luma DC, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6 gets 1110.
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; length++) {
    for (int i = 0; i < table.counts[length - 1]; i++, k++) {
      codes->code[table.symbols[k]] = static_cast<uint16_t>(code++);
      codes->length[table.symbols[k]] = static_cast<uint8_t>(length);
    }
    code <<= 1;
  }
}

// Collects bits, highest first, and appends full bytes to out, which it does not own and which
// must be set before a byte is completed. Between calls, count is 0 to 7.
struct BitWriter {
  std::vector<uint8_t>* out = nullptr;
  uint32_t bits = 0;
  int count = 0;

  // Writes the low length bits of value; higher bits are ignored and length 0 writes nothing.
  void Put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; i--) {
      bits = bits << 1 | ((value >> i) & 1);
      if (++count == 8) {
        out->push_back(static_cast<uint8_t>(bits));
        if ((bits & 0xFF) == 0xFF) out->push_back(0);  // stuffed, not a marker
        bits = 0;
        count = 0;
      }
    }
  }
  // Fills the last byte with ones, as JPEG requires: 10110 waiting becomes 10110111. Does nothing
  // on a byte boundary.
  void Finish() {
    while (count != 0) Put(1, 1);
  }
};

// The magnitude category of a coefficient and its bits as JPEG stores them.
int Category(int value) {
  // Counts the bits of the absolute value: 0 gives 0, while 5 and -5 both give 3.
  int magnitude = value < 0 ? -value : value, category = 0;
  while (magnitude > 0) magnitude >>= 1, category++;
  return category;
}

// Negative values are stored so that their top bit is 0, which is how a decoder tells the sign. In
// category 3, 5 is written as 101, and -5 becomes -5 + 8 - 1 = 2, written as 010.
void PutCoefficient(BitWriter* writer, int value, int category) {
  if (category == 0) return;
  writer->Put(static_cast<uint32_t>(value < 0 ? value + (1 << category) - 1 : value), category);
}

// Transforms, quantizes and codes one 8 x 8 block. samples and divisors are row by row, with
// samples centred on 0; previousDc belongs to one colour component and is updated for its next
// block.
void EncodeBlock(const float* samples, const float* divisors, int* previousDc,
                 const HuffmanCode& dc, const HuffmanCode& ac, BitWriter* writer) {
  // Filled on the first call and kept: cosines[x][u] is the wave of frequency u at sample x, used
  // for rows and columns alike.
  static float cosines[8][8];
  static int ready = 0;
  if (!ready) {
    for (int x = 0; x < 8; x++) {
      for (int u = 0; u < 8; u++) cosines[x][u] = static_cast<float>(cos((2 * x + 1) * u * kPi / 16));
    }
    ready = 1;
  }
  // The transform is done along the rows and then down the columns, which takes 1024
  // multiplications in the two passes where the direct sum takes 4096.
  float rows[64];
  for (int y = 0; y < 8; y++) {
    for (int u = 0; u < 8; u++) {
      float sum = 0;
      for (int x = 0; x < 8; x++) sum += samples[y * 8 + x] * cosines[x][u];
      rows[y * 8 + u] = sum;
    }
  }
  int quantized[64];
  for (int v = 0; v < 8; v++) {
    for (int u = 0; u < 8; u++) {
      float sum = 0;
      for (int y = 0; y < 8; y++) sum += rows[y * 8 + u] * cosines[y][v];
      // With this scale the first coefficient is 8 times the block's mean: a flat block of 100
      // gives 6400 / 2 / 4 = 800, and a divisor of 16 makes that 50.
      float scale = (u == 0 ? kInverseSqrt2 : 1.0f) *
                    (v == 0 ? kInverseSqrt2 : 1.0f) / 4.0f;
      quantized[v * 8 + u] = static_cast<int>(lroundf(sum * scale / divisors[v * 8 + u]));
    }
  }
  // Just the change from the previous block is coded. Samples from -128 to 127 give a DC between
  // -1024 and 1016, so even with divisor 1 the difference stays within category 11, the last in
  // the table.
  int difference = quantized[0] - *previousDc;
  *previousDc = quantized[0];
  int category = Category(difference);
  writer->Put(dc.code[category], dc.length[category]);
  PutCoefficient(writer, difference, category);
  int run = 0;
  for (int k = 1; k < 64; k++) {
    // Baseline Huffman tables end at magnitude category 10.
    int value = quantized[kZigzag[k]];
    value = value > 1023 ? 1023 : value < -1023 ? -1023 : value;
    if (value == 0) {
      run++;
      continue;
    }
    // A symbol can hold at most 15 zeros, so 0xF0 stands for 16 of them. 20 zeros before a 5 give
    // 0xF0 and then 0x43: four more zeros, category 3. Waiting until a value follows keeps
    // trailing zeros out of this.
    for (; run > 15; run -= 16) writer->Put(ac.code[0xF0], ac.length[0xF0]);
    category = Category(value);
    int symbol = run << 4 | category;
    writer->Put(ac.code[symbol], ac.length[symbol]);
    PutCoefficient(writer, value, category);
    run = 0;
  }
  // End of block replaces the trailing zeros. When the last coefficient is not zero the block is
  // already full, and a decoder expects no such code.
  if (run > 0) writer->Put(ac.code[0x00], ac.length[0x00]);
}

// length is the payload alone; the 2 added are the length field itself, which JPEG counts in. A
// payload can therefore be at most 65533 bytes.
void PutMarker(std::vector<uint8_t>* out, uint8_t marker, size_t length) {
  out->push_back(0xFF);
  out->push_back(marker);
  PutBig16(out, static_cast<uint32_t>(length + 2));
}

// The colour profile in APP2 ICC_PROFILE segments of up to 65519 bytes
// each, numbered from 1; none when there is no profile or it needs more
// than 255 of them.
void PutProfileSegments(const std::vector<uint8_t>& profile, std::vector<uint8_t>* out) {
  // 65533 bytes of payload less 12 for the name with its NUL and 2 for the numbering.
  const size_t kChunk = 65519;
  // Rounded up: a profile of 70000 bytes takes 2 segments, of 65519 and 4481 bytes. The number and
  // the count are one byte each, hence the limit of 255.
  const size_t count = (profile.size() + kChunk - 1) / kChunk;
  if (count == 0 || count > 255) return;
  const char kName[] = "ICC_PROFILE";
  for (size_t i = 0; i < count; i++) {
    const size_t length = profile.size() - i * kChunk < kChunk ? profile.size() - i * kChunk : kChunk;
    PutMarker(out, 0xE2, sizeof kName + 2 + length);
    out->insert(out->end(), kName, kName + sizeof kName);  // with its NUL
    out->push_back(static_cast<uint8_t>(i + 1));
    out->push_back(static_cast<uint8_t>(count));
    out->insert(out->end(), profile.begin() + i * kChunk, profile.begin() + i * kChunk + length);
  }
}

// Quality 50 leaves the base value as it is. For a base of 16, quality 75 gives (16 * 50 + 50) /
// 100 = 8 and quality 10 gives 80. At 100 the scale is 0, so the lower limit of 1 prevents
// division by zero; 255 is the most a baseline table can hold.
int ScaledQuantizer(int base, int quality) {
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  int value = (base * scale + 50) / 100;
  return value < 1 ? 1 : value > 255 ? 255 : value;
}

}  // namespace

// Writes the headers, then one scan with the three components interleaved. Takes the first frame
// and ignores its alpha; the file must have a frame.
void EncodeJpeg(const PictureFile& file, int quality, std::vector<uint8_t>* bytes) {
  const Picture& picture = file.frames[0];
  uint8_t tables[2][64];
  float divisors[2][64];
  for (int i = 0; i < 64; i++) {
    tables[0][i] = static_cast<uint8_t>(ScaledQuantizer(kLumaQuant[i], quality));
    tables[1][i] = static_cast<uint8_t>(ScaledQuantizer(kChromaQuant[i], quality));
    // The divisors are taken from the rounded table values, because a decoder multiplies by
    // exactly the numbers stored in the file.
    divisors[0][i] = tables[0][i];
    divisors[1][i] = tables[1][i];
  }
  bytes->assign({0xFF, 0xD8});
  const char kJfif[] = "JFIF";
  PutMarker(bytes, 0xE0, 14);
  // Five characters, so the NUL that ends the identifier is included.
  bytes->insert(bytes->end(), kJfif, kJfif + 5);
  bytes->insert(bytes->end(), {1, 1});
  const int dpi = file.dpiX > 0 && file.dpiY > 0;
  // Unit 1 is dots per inch. Without a resolution, unit 0 and 1 x 1 state just that pixels are
  // square.
  bytes->push_back(dpi ? 1 : 0);
  PutBig16(bytes, dpi ? static_cast<uint32_t>(file.dpiX + 0.5) : 1);
  PutBig16(bytes, dpi ? static_cast<uint32_t>(file.dpiY + 0.5) : 1);
  bytes->insert(bytes->end(), {0, 0});
  PutProfileSegments(file.iccProfile, bytes);
  for (int t = 0; t < 2; t++) {
    // One byte for the table number and 64 entries. The file wants them in zigzag order, while the
    // divisors stay row by row.
    PutMarker(bytes, 0xDB, 65);
    bytes->push_back(static_cast<uint8_t>(t));
    for (int k = 0; k < 64; k++) bytes->push_back(tables[t][kZigzag[k]]);
  }
  // 8 bits a sample, height before width, then three bytes for each component.
  PutMarker(bytes, 0xC0, 15);
  bytes->push_back(8);
  PutBig16(bytes, static_cast<uint32_t>(picture.height));
  PutBig16(bytes, static_cast<uint32_t>(picture.width));
  bytes->push_back(3);
  // Component number, sampling 1 x 1, and the quantization table: 0 for luma, 1 for both chroma
  // components.
  for (int c = 0; c < 3; c++) bytes->insert(bytes->end(), {static_cast<uint8_t>(c + 1), 0x11, static_cast<uint8_t>(c ? 1 : 0)});
  HuffmanCode codes[4];
  for (int h = 0; h < 4; h++) {
    const HuffmanSpec& table = kHuffmanSpecs[h];
    PutMarker(bytes, 0xC4, 17 + table.symbolCount);
    // The class (0 DC, 1 AC) goes in the high four bits and the table number in the low four, so
    // the four tables get 0x00, 0x10, 0x01 and 0x11.
    bytes->push_back(static_cast<uint8_t>((h & 1) << 4 | (h >> 1)));
    bytes->insert(bytes->end(), table.counts, table.counts + 16);
    bytes->insert(bytes->end(), table.symbols, table.symbols + table.symbolCount);
    BuildCodes(table, &codes[h]);
  }
  PutMarker(bytes, 0xDA, 10);
  bytes->push_back(3);
  // The high four bits pick the DC table and the low four the AC table; this must match the codes
  // handed to EncodeBlock below.
  for (int c = 0; c < 3; c++) bytes->insert(bytes->end(), {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(c ? 0x11 : 0x00)});
  bytes->insert(bytes->end(), {0, 63, 0});

  BitWriter writer;
  // The writer appends to the same vector as the headers, so nothing else may be added to it until
  // Finish.
  writer.out = bytes;
  // Each component predicts from its own last block, starting at 0 as a decoder does.
  int previousDc[3] = {};
  float blocks[3][64];
  // A width of 10 gives blocks at 0 and 8; in the second, columns 10 to 15 repeat column 9.
  for (int32_t by = 0; by < picture.height; by += 8) {
    for (int32_t bx = 0; bx < picture.width; bx += 8) {
      for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
          // Edge blocks repeat the last row and column.
          int32_t px = bx + x < picture.width ? bx + x : picture.width - 1;
          int32_t py = by + y < picture.height ? by + y : picture.height - 1;
          const uint8_t* rgb = &picture.pixels[(static_cast<size_t>(py) * picture.width + px) * 3];
          float r = rgb[0], g = rgb[1], b = rgb[2];
          // 128 is taken off luma to centre it on 0. The chroma formulas are centred already, so
          // the usual + 128 is left out: white gives 127, 0, 0.
          blocks[0][y * 8 + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
          blocks[1][y * 8 + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
          blocks[2][y * 8 + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
      }
      for (int c = 0; c < 3; c++) {
        EncodeBlock(blocks[c], divisors[c ? 1 : 0], &previousDc[c], codes[c ? 2 : 0],
                    codes[c ? 3 : 1], &writer);
      }
    }
  }
  // Must come before the end marker, or the last bits would be missing from the file.
  writer.Finish();
  bytes->insert(bytes->end(), {0xFF, 0xD9});
}
