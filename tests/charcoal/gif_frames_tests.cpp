// The GIF compositor on small GIFs written here with giflib's encoder, each
// frame checked against a grid drawn by hand: a letter a colour of the
// table (R G B W), K black, '.' transparent.
#include "gif_frames.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The colour table of every GIF here: index 0 red, 1 green, 2 blue, 3 white.
const char kLetters[] = "RGBW";
// The order must match kLetters: Encode turns a letter into its position there, and Letter turns a
// colour back by its position here.
const GifColorType kColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The tests fill the first members by position, so their order matters; the later ones are set by
// name.
struct Image {
  int left, top, width, height;
  // Each string goes to the encoder as one line. The lengths must add up to width times height,
  // since giflib closes an image's data only once it has counted that many pixels.
  std::vector<std::string> lines;  // as stored in the file (interlaced: in its order)
  // As the GIF format numbers them: 0 unspecified, 1 leave in place, 2 clear to background, 3
  // restore what was there before.
  int disposal = 0;
  int transparent = -1;  // the transparent index, -1 for none
  int delay = 0;         // hundredths of a second
  bool interlaced = false;
  bool localTable = false;  // a table of its own, of two colours: blue and white
};

struct Gif {
  int width, height;
  std::vector<Image> images;
  int repeats = -1;        // the loop extension's count; -1: no extension
  bool loopAtEnd = false;  // the loop extension after the last image
  bool globalTable = true;
};

// giflib's write callback: UserData is the vector given to EGifOpen. The full count goes back
// because giflib takes a smaller one for a failed write.
int Collect(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

void PutLoop(GifFileType* out, int repeats) {
  // The block's id, 1, then the count in 16 bits with the low byte first: 2 repeats give 1, 2, 0
  // and 258 give 1, 2, 1.
  const GifByteType count[3] = {1, static_cast<GifByteType>(repeats & 255),
                                static_cast<GifByteType>(repeats >> 8)};
  ASSERT_EQ(EGifPutExtensionLeader(out, APPLICATION_EXT_FUNC_CODE), GIF_OK);
  ASSERT_EQ(EGifPutExtensionBlock(out, 11, "NETSCAPE2.0"), GIF_OK);
  ASSERT_EQ(EGifPutExtensionBlock(out, 3, count), GIF_OK);
  ASSERT_EQ(EGifPutExtensionTrailer(out), GIF_OK);
}

// Returns nothing and fills bytes instead, because gtest's ASSERT macros can only be used in a
// function returning void. A failed one ends the encoding there.
void Encode(const Gif& spec, std::vector<uint8_t>* bytes) {
  int error = 0;
  GifFileType* out = EGifOpen(bytes, Collect, &error);
  ASSERT_NE(out, nullptr);
  // Has to come before the screen descriptor, which is written together with the version in the
  // signature. Extensions belong to GIF89a.
  EGifSetGifVersion(out, true);
  ColorMapObject* table = GifMakeMapObject(4, kColours);
  // Index 0 is blue and 1 is white here, so with this table the letters in lines are only indices:
  // "RG" shows as "BW".
  const GifColorType localColours[2] = {kColours[2], kColours[3]};
  ColorMapObject* local = GifMakeMapObject(2, localColours);
  ASSERT_EQ(
      EGifPutScreenDesc(out, spec.width, spec.height, 8, 0, spec.globalTable ? table : nullptr),
      GIF_OK);
  if (spec.repeats >= 0 && !spec.loopAtEnd) PutLoop(out, spec.repeats);
  for (const Image& image : spec.images) {
    // Written for every image, even with all values at their defaults, so each image is preceded
    // by the same 8 bytes. The cut in the damage test counts on that.
    GraphicsControlBlock control = {image.disposal, false, image.delay, image.transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    ASSERT_EQ(EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
              GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(out, image.left, image.top, image.width, image.height,
                               image.interlaced, image.localTable ? local : nullptr),
              GIF_OK);
    for (const std::string& line : image.lines) {
      std::vector<GifPixelType> pixels;
      for (char letter : line) {
        // Only the four letters of kLetters can be stored; K and '.' exist in expected grids
        // alone. giflib codes pixels in at least two bits, so index 2 survives even beside a local
        // table of two colours.
        pixels.push_back(static_cast<GifPixelType>(strchr(kLetters, letter) - kLetters));
      }
      ASSERT_EQ(EGifPutLine(out, pixels.data(), static_cast<int>(pixels.size())), GIF_OK);
    }
  }
  if (spec.repeats >= 0 && spec.loopAtEnd) PutLoop(out, spec.repeats);
  // Writes the trailer, the file's last byte, so a loop extension at the end must already be out.
  ASSERT_EQ(EGifCloseFile(out, &error), GIF_OK);
  // giflib copied both tables when it was given them, so these are still ours to free.
  GifFreeMapObject(table);
  GifFreeMapObject(local);
}

std::vector<uint8_t> Make(const Gif& spec) {
  std::vector<uint8_t> bytes;
  Encode(spec, &bytes);
  return bytes;
}

struct Composed {
  GifScreen screen;
  std::vector<std::vector<std::string>> frames;  // rows of letters
  std::vector<int> delays;
  int loop = -2;
  // 1 once any pixel of any frame has come out with alpha 0.
  int transparent = 0;
};

// Alpha is looked at first, so the colour under a transparent pixel does not matter. Partial alpha
// or a colour outside the table gives '?', which no expected grid holds, so the comparison fails.
char Letter(const uint8_t* rgb, uint8_t alpha) {
  if (alpha == 0) return '.';
  if (alpha != 255) return '?';
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) return 'K';
  for (int i = 0; i < 4; i++) {
    if (rgb[0] == kColours[i].Red && rgb[1] == kColours[i].Green && rgb[2] == kColours[i].Blue)
      return kLetters[i];
  }
  return '?';
}

// Scans the bytes, then composes frame after frame into letters. It expects the scan to succeed,
// so tests of refused input call ScanGif directly.
Composed Compose(const std::vector<uint8_t>& bytes) {
  Composed result;
  std::string reason;
  EXPECT_EQ(ScanGif(bytes.data(), bytes.size(), &result.screen, &reason), 1) << reason;
  GifComposer composer(bytes.data(), bytes.size(), result.screen);
  const size_t pixels = static_cast<size_t>(result.screen.width) * result.screen.height;
  for (uint32_t frame = 0; frame < result.screen.frames; frame++) {
    // Each call moves on one frame. After a failure the list stays short, which is why most tests
    // assert its size before indexing.
    if (composer.Next(&reason) != 1) {
      ADD_FAILURE() << reason;
      break;
    }
    result.frames.emplace_back();
    for (uint32_t y = 0; y < result.screen.height; y++) {
      std::string row;
      for (uint32_t x = 0; x < result.screen.width; x++) {
        // One index serves both buffers: alpha has one byte a pixel and rgb three, with no padding
        // between rows.
        const size_t at = static_cast<size_t>(y) * result.screen.width + x;
        row += Letter(composer.rgb() + at * 3, composer.alpha()[at]);
      }
      result.frames.back().push_back(row);
    }
    if (memchr(composer.alpha(), 0, pixels) != nullptr) result.transparent = 1;
  }
  // The reader's answer before any frame is sent, against every frame.
  EXPECT_EQ(GifShowsThrough(bytes.data(), bytes.size(), result.screen, &reason),
            result.transparent);
  result.delays = result.screen.delays;
  result.loop = result.screen.loop;
  return result;
}

using Frame = std::vector<std::string>;

// The middle frame's disposal is 0, unspecified, and must be kept just as 1 is.
TEST(GifFrames, LeftInPlaceFramesBuildOnEachOther) {
  Gif gif{
      4,
      3,
      {{0, 0, 4, 3, {"RRRR", "RRRR", "RRRR"}, 1}, {1, 1, 2, 1, {"GG"}, 0}, {0, 0, 1, 1, {"B"}, 1}}};
  Composed composed = Compose(Make(gif));
  ASSERT_EQ(composed.frames.size(), 3u);
  EXPECT_EQ(composed.frames[0], (Frame{"RRRR", "RRRR", "RRRR"}));
  EXPECT_EQ(composed.frames[1], (Frame{"RRRR", "RGGR", "RRRR"}));
  EXPECT_EQ(composed.frames[2], (Frame{"BRRR", "RGGR", "RRRR"}));
  EXPECT_EQ(composed.transparent, 0);
}

TEST(GifFrames, RestoreToBackgroundClearsTheRectangleToTransparent) {
  Gif gif{4,
          3,
          {{0, 0, 4, 3, {"RRRR", "RRRR", "RRRR"}, 1},
           {0, 0, 2, 2, {"GG", "GG"}, 2},
           {3, 2, 1, 1, {"B"}, 2},
           {1, 0, 1, 1, {"W"}, 0}}};
  Composed composed = Compose(Make(gif));
  ASSERT_EQ(composed.frames.size(), 4u);
  EXPECT_EQ(composed.frames[1], (Frame{"GGRR", "GGRR", "RRRR"}));
  // No green left behind: the cleared rectangle shows through.
  EXPECT_EQ(composed.frames[2], (Frame{"..RR", "..RR", "RRRB"}));
  // The blue pixel was cleared in its turn, and white is drawn into the rectangle cleared earlier.
  EXPECT_EQ(composed.frames[3], (Frame{".WRR", "..RR", "RRR."}));
  EXPECT_EQ(composed.transparent, 1);
}

// Two such frames in a row: the blue one must go back to plain red, not to the screen that still
// had the green.
TEST(GifFrames, RestoreToPreviousPutsBackTheScreenBeforeTheFrame) {
  Gif gif{4,
          3,
          {{0, 0, 4, 3, {"RRRR", "RRRR", "RRRR"}, 1},
           {1, 0, 2, 2, {"GG", "GG"}, 3},
           {0, 2, 1, 1, {"B"}, 3},
           {3, 0, 1, 1, {"W"}, 1}}};
  Composed composed = Compose(Make(gif));
  ASSERT_EQ(composed.frames.size(), 4u);
  EXPECT_EQ(composed.frames[1], (Frame{"RGGR", "RGGR", "RRRR"}));
  EXPECT_EQ(composed.frames[2], (Frame{"RRRR", "RRRR", "BRRR"}));
  EXPECT_EQ(composed.frames[3], (Frame{"RRRW", "RRRR", "RRRR"}));
}

TEST(GifFrames, RestoreToPreviousOfTheFirstFrameIsTheEmptyScreen) {
  Gif gif{3, 1, {{0, 0, 2, 1, {"RR"}, 3}, {2, 0, 1, 1, {"G"}, 1}}};
  Composed composed = Compose(Make(gif));
  ASSERT_EQ(composed.frames.size(), 2u);
  EXPECT_EQ(composed.frames[0], (Frame{"RR."}));
  EXPECT_EQ(composed.frames[1], (Frame{"..G"}));
}

TEST(GifFrames, TransparentIndexLeavesWhatIsUnder) {
  Image first{0, 0, 4, 2, {"WRRR", "RRRW"}, 1};
  first.transparent = 3;
  Image second{0, 0, 4, 2, {"WGWW", "BWWG"}, 1};
  second.transparent = 3;
  // Index 0, red, is the transparent one now, and the line has no red, so both pixels are drawn.
  Image third{0, 0, 2, 1, {"WB"}, 1};  // white is a colour here
  third.transparent = 0;
  Composed composed = Compose(Make(Gif{4, 2, {first, second, third}}));
  ASSERT_EQ(composed.frames.size(), 3u);
  EXPECT_EQ(composed.frames[0], (Frame{".RRR", "RRR."}));
  EXPECT_EQ(composed.frames[1], (Frame{".GRR", "BRRG"}));
  EXPECT_EQ(composed.frames[2], (Frame{"WBRR", "BRRG"}));
  EXPECT_EQ(composed.transparent, 1);
}

// Of the second image only its top left pixel, at column 2 of row 1, is on the screen. The third
// lies wholly outside, yet still counts as a frame and repeats the one before.
TEST(GifFrames, FramesAreClippedToTheScreen) {
  Gif gif{
      3,
      2,
      {{0, 0, 3, 2, {"RRR", "RRR"}, 1}, {2, 1, 3, 2, {"GBB", "BBB"}, 1}, {5, 5, 1, 1, {"W"}, 1}}};
  Composed composed = Compose(Make(gif));
  EXPECT_EQ(composed.screen.width, 3u);
  EXPECT_EQ(composed.screen.height, 2u);
  ASSERT_EQ(composed.frames.size(), 3u);
  EXPECT_EQ(composed.frames[1], (Frame{"RRR", "RRG"}));
  EXPECT_EQ(composed.frames[2], (Frame{"RRR", "RRG"}));
}

TEST(GifFrames, InterlacedLinesGoToTheirRows) {
  // Ten rows stored as rows 0 and 8, then 4, then 2 and 6, then 1 3 5 7 9.
  Image image{0, 0, 2, 10, {"RR", "RR", "RR", "BB", "BB", "GG", "WW", "GG", "WW", "GG"}, 1};
  image.interlaced = true;
  Composed composed = Compose(Make(Gif{2, 10, {image}}));
  ASSERT_EQ(composed.frames.size(), 1u);
  EXPECT_EQ(composed.frames[0],
            (Frame{"RR", "GG", "BB", "WW", "RR", "GG", "BB", "WW", "RR", "GG"}));
}

TEST(GifFrames, InterlacedFrameReachingPastTheScreenKeepsItsRowsInPlace) {
  // Placed one row down on a screen of four, its rows 3 and 4 fall off. Row 4 is stored second, so
  // its line must still be read past, or G and W would land in the wrong rows.
  Image image{0, 1, 1, 5, {"R", "B", "G", "W", "G"}, 1};  // rows 0, 4, 2, 1, 3
  image.interlaced = true;
  Composed composed = Compose(Make(Gif{1, 4, {image}}));
  ASSERT_EQ(composed.frames.size(), 1u);
  EXPECT_EQ(composed.frames[0], (Frame{".", "R", "W", "G"}));
}

TEST(GifFrames, LocalTableAndMissingColours) {
  Image local{0, 0, 2, 1, {"RG"}, 1};  // indices 0 and 1 of blue and white
  local.localTable = true;
  Image outside{0, 0, 1, 1, {"B"}, 1};  // index 2: past the local table of two
  outside.localTable = true;
  Composed composed = Compose(Make(Gif{2, 1, {local, outside}}));
  ASSERT_EQ(composed.frames.size(), 2u);
  EXPECT_EQ(composed.frames[0], (Frame{"BW"}));
  // A missing colour is drawn as opaque black; the white beside it is left from the first frame.
  EXPECT_EQ(composed.frames[1], (Frame{"KW"}));

  // No table at all: the global one's flag and its 12 bytes taken out.
  std::vector<uint8_t> noTable = Make(Gif{1, 1, {{0, 0, 1, 1, {"G"}, 1}}});
  // Byte 10 follows the 6 of the signature and the 4 of the screen's size; its top bit says that a
  // global table follows the 13 byte header.
  noTable[10] &= 0x7f;
  noTable.erase(noTable.begin() + 13, noTable.begin() + 25);
  EXPECT_EQ(Compose(noTable).frames.at(0), (Frame{"K"}));
}

TEST(GifFrames, DelaysInMillisecondsAndTheLoopCount) {
  Image first{0, 0, 1, 1, {"R"}, 1};
  first.delay = 10;
  Image second{0, 0, 1, 1, {"G"}, 1};
  second.delay = 25;
  Gif gif{1, 1, {first, second}};
  Composed once = Compose(Make(gif));
  EXPECT_EQ(once.delays, (std::vector<int>{100, 250}));
  EXPECT_EQ(once.loop, 1);  // no loop extension: played once
  gif.repeats = 0;
  EXPECT_EQ(Compose(Make(gif)).loop, 0);
  gif.repeats = 2;  // two repeats after the first play
  EXPECT_EQ(Compose(Make(gif)).loop, 3);
  // The count must be found even when it comes after every image.
  gif.loopAtEnd = true;
  EXPECT_EQ(Compose(Make(gif)).loop, 3);
}

TEST(GifFrames, EveryFrameOfALongAnimation) {
  Gif gif{1, 1, {}};
  for (int i = 0; i < 5001; i++) gif.images.push_back({0, 0, 1, 1, {i % 2 ? "G" : "R"}, 1});
  Composed composed = Compose(Make(gif));
  ASSERT_EQ(composed.screen.frames, 5001u);
  EXPECT_EQ(composed.frames[4097], (Frame{"G"}));
  EXPECT_EQ(composed.frames[5000], (Frame{"R"}));
  EXPECT_EQ(composed.delays.size(), 5001u);
}

TEST(GifFrames, ScreenOfNoSizeTakesTheFirstImagesExtent) {
  std::vector<uint8_t> bytes = Make(Gif{9, 9, {{1, 2, 2, 1, {"RG"}, 1}}});
  // The screen's width and height, two bytes each. The extent then is offset plus size: 1 + 2
  // across and 2 + 1 down, so 3 by 3.
  bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0;
  Composed composed = Compose(bytes);
  EXPECT_EQ(composed.screen.width, 3u);
  EXPECT_EQ(composed.screen.height, 3u);
  EXPECT_EQ(composed.frames[0], (Frame{"...", "...", ".RG"}));
}

TEST(GifFrames, DamageIsRefusedAndAMissingTrailerIsNot) {
  Gif gif{2, 2, {{0, 0, 2, 2, {"RG", "BW"}, 1}, {0, 0, 2, 2, {"GG", "GG"}, 1}}};
  const std::vector<uint8_t> whole = Make(gif);
  GifScreen screen;
  std::string reason;
  // Cut in the second image's pixels: its descriptor is 10 bytes, then the
  // code size, then the data.
  const std::vector<uint8_t> single = Make(Gif{2, 2, {gif.images[0]}});
  // The single-image file without its trailer is as long as everything before the second image.
  // Then come 8 bytes of control extension, 10 of descriptor, the code size and the first data
  // block's length, so the cut falls before any pixel data.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + (single.size() - 1) + 8 + 10 + 2);
  EXPECT_EQ(ScanGif(cut.data(), cut.size(), &screen, &reason), 0);
  EXPECT_FALSE(reason.empty());

  std::vector<uint8_t> noTrailer(whole.begin(), whole.end() - 1);
  Composed composed = Compose(noTrailer);
  ASSERT_EQ(composed.frames.size(), 2u);
  EXPECT_EQ(composed.frames[1], (Frame{"GG", "GG"}));

  const uint8_t text[] = "GIF89a, or so it says";
  // Emptied so that the message from the cut file cannot pass for this one's.
  reason.clear();
  EXPECT_EQ(ScanGif(text, sizeof text, &screen, &reason), 0);
  EXPECT_FALSE(reason.empty());
  // Header and colour table only: a GIF with no image is refused too.
  const std::vector<uint8_t> header(whole.begin(), whole.begin() + 13 + 12);
  EXPECT_EQ(ScanGif(header.data(), header.size(), &screen, &reason), 0);
}

}  // namespace
