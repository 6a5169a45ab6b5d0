// A frame cut into full-width bands, each drawn by the unchanged plug-in as
// a picture of its own, with rows of margin above and below that are drawn
// and dropped: the rows a band keeps are then exactly the whole frame's.
//
// Why a margin of K + 1 rows at each cut (K = 2 x strokeLength - 1, the
// stroke window; H = K / 2) gives the whole frame's pixels. Every pass of
// the effect is local:
// - Tone, threshold, colour re-application and the level blend read one
//   pixel, of the same row, and are the same in a band.
// - The edge map reads the 3 x 3 neighbourhood; at the picture's first and
//   last rows the row itself stands in for the missing one, and the first
//   and last columns are 255. Bands are full width, so the columns agree; a
//   band's edge map is wrong only in its own first and last rows, and only
//   where those are cuts, not the frame's own edges.
// - Both stroke passes average along diagonals (x + y or x - y constant).
//   A band's diagonal is the frame's diagonal cut to the band's rows: one
//   cell a row, so a cell M rows from a cut lies M cells from the cut end.
//   A cell of a diagonal of L cells gets the mean of all L when L <= K, and
//   otherwise the mean of the K cells from s = min(max(j - H, 0), L - K):
//   the window holds the cell, reaches at most K - 1 cells from it, and is
//   pushed inward only within H cells of an end.
// Take a kept cell, at least M = K + 1 rows from every cut of its band.
// - Its window (at most K - 1 cells, so K - 1 rows, away) lies wholly in the
//   band and at least 2 rows from every cut, where the edge map is right.
// - The band's diagonal through it is at least M + 1 > K cells long unless
//   the frame's own edges end it on both sides, when it is the frame's; so
//   it is longer than K exactly when the frame's is, and the divisor agrees.
// - A window pushed inward in the frame is pushed at a frame edge within H
//   cells, which the band shares; in the band it can be pushed only at a cut,
//   which lies more than H cells away. So the window is the same K cells.
// Each band gives its kept rows exactly; the tests hold bands against the
// whole frame over a sweep of sizes, band heights and settings.
#pragma once

#include <stdint.h>

#include <vector>

// Rows of margin at a cut for a stroke length (1..10).
inline uint32_t BandMargin(int32_t strokeLength) {
  return static_cast<uint32_t>(2 * strokeLength - 1) + 1;
}

// One band of a frame: the rows it is drawn with and the rows of the frame
// it gives, both as frame rows.
struct BandRows {
  uint32_t firstDrawn, drawnRows;  // what goes to the host
  uint32_t firstKept, keptRows;    // what comes back into the frame
};

// height rows cut into bands that keep up to keptRows rows each (the last
// may keep fewer), each drawn with margin rows more at each cut. One band,
// the whole frame, when keptRows >= height.
inline std::vector<BandRows> CutBands(uint32_t height, uint32_t keptRows, uint32_t margin) {
  std::vector<BandRows> bands;
  if (keptRows == 0) keptRows = 1;
  for (uint32_t first = 0; first < height; first += keptRows) {
    const uint32_t kept = height - first < keptRows ? height - first : keptRows;
    const uint32_t drawnFirst = first > margin ? first - margin : 0;
    const uint32_t drawnEnd = height - (first + kept) > margin ? first + kept + margin : height;
    bands.push_back(BandRows{drawnFirst, drawnEnd - drawnFirst, first, kept});
  }
  return bands;
}
