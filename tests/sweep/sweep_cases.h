// The sweep's cases with the independent model's planes (made at build time
// by make_sweep_cases.py), and what the destination holds after any number of
// counted rows of a run.
#pragma once

#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef SWEEP_CASES_FILE
#error "SWEEP_CASES_FILE must name the file make_sweep_cases.py wrote"
#endif

struct ModelCase {
  std::string name;
  int32_t width = 0, height = 0;
  int32_t balance = 0, strokeLength = 0, level = 0;
  // The run's script: progress range, the Esc poll that answers pressed, the
  // buf32Alloc and GlobalAlloc that fail (0: none).
  int32_t progressStart = 0, progressEnd = 100, escAt = 0, failBuffer = 0, failGlobal = 0;
  std::vector<uint8_t> source;       // three bytes a pixel, rows from y = 0
  std::vector<uint8_t> tones;        // one byte a pixel
  std::vector<uint8_t> edgeStrokes;  // one byte a pixel
  std::vector<uint8_t> charcoal;     // three bytes a pixel, before the level blend
  std::vector<uint8_t> result;       // three bytes a pixel
};

inline std::vector<ModelCase> ReadModelCases() {
  std::ifstream file(SWEEP_CASES_FILE);
  std::vector<ModelCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    ModelCase c;
    fields >> c.name >> c.width >> c.height >> c.balance >> c.strokeLength >> c.level >>
        c.progressStart >> c.progressEnd >> c.escAt >> c.failBuffer >> c.failGlobal;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    for (auto* plane : {&c.source, &c.tones, &c.edgeStrokes, &c.charcoal, &c.result}) {
      const size_t size = plane == &c.tones || plane == &c.edgeStrokes ? pixels : 3 * pixels;
      plane->resize(size);
      for (uint8_t& byte : *plane) {
        int value = -1;
        fields >> value;
        byte = static_cast<uint8_t>(value);
      }
    }
    if (fields) cases.push_back(c);
  }
  return cases;
}

inline const ModelCase* FindModelCase(const std::vector<ModelCase>& cases,
                                      const std::string& name) {
  for (const ModelCase& c : cases) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The destination after `rows` counted rows (0..7 x height) of a run; bytes
// of `initial` where the run has not written yet. A picture has height counted
// rows in each of the seven passes: tone rows, threshold rows, anti-diagonal
// strokes, edge rows, main-diagonal strokes from column 0, colour rows, blend rows.
inline std::vector<uint8_t> DestinationAfter(const ModelCase& c, int32_t rows,
                                             const std::vector<uint8_t>& initial) {
  const int32_t h = c.height;
  const int32_t pass = rows == 0 ? -1 : (rows - 1) / h;
  const int32_t last = rows == 0 ? -1 : (rows - 1) % h;  // last finished row of that pass
  std::vector<uint8_t> out(initial);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      const size_t i = static_cast<size_t>(y) * c.width + x;
      uint8_t* pixel = &out[3 * i];
      const uint8_t toneOnly[3] = {c.tones[i], 0, 0};
      const uint8_t edgeOnly[3] = {c.edgeStrokes[i], 0, 0};
      const uint8_t* from = nullptr;
      if (pass == 0) {
        from = y <= last ? toneOnly : nullptr;
      } else if (pass >= 1 && pass <= 3) {
        from = toneOnly;
      } else if (pass == 4) {
        // The main diagonal through (x, y) starts at (0, y - x) when y >= x.
        from = y >= x && y - x <= last ? edgeOnly : toneOnly;
      } else if (pass == 5) {
        from = y <= last ? &c.charcoal[3 * i] : edgeOnly;
      } else if (pass == 6) {
        from = y <= last ? &c.result[3 * i] : &c.charcoal[3 * i];
      }
      if (from != nullptr) {
        pixel[0] = from[0];
        pixel[1] = from[1];
        pixel[2] = from[2];
      }
    }
  }
  return out;
}
