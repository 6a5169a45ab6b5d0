// The golden cases: pictures and settings with expected results derived by
// the independent reference beside this file.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef CHARCOAL_GOLDEN_DIR
#error "CHARCOAL_GOLDEN_DIR must name the folder of cases.txt"
#endif

struct GoldenPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;  // rows from y = 0, three bytes a pixel
};

struct GoldenCase {
  std::string name;
  int32_t balance = 0;
  int32_t strokeLength = 0;
  int32_t level = 0;
  GoldenPicture source;
  GoldenPicture expected;
};

// Failure is reported as an empty picture of 0 by 0. The header has to be plain: a comment line
// starting with # stops the number extraction and so counts as a failure, as does a file with too
// few pixel bytes.
inline GoldenPicture ReadPpm(const std::string& path) {
  GoldenPicture picture;
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  file >> magic >> picture.width >> picture.height >> maxval;
  // Exactly one byte is skipped, since the first pixel may itself have the value of a white space
  // character.
  file.get();  // the single white space before the pixels
  if (!file || magic != "P6" || maxval != 255) return GoldenPicture{};
  picture.bytes.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  file.read(reinterpret_cast<char*>(picture.bytes.data()),
            static_cast<std::streamsize>(picture.bytes.size()));
  if (!file) return GoldenPicture{};
  return picture;
}

// A line without all eight fields, or with text where a number belongs, is passed over, and a
// missing manifest gives an empty list. A case whose pictures cannot be read is still added, with
// empty pictures.
inline std::vector<GoldenCase> ReadGoldenCases() {
  const std::string dir = CHARCOAL_GOLDEN_DIR;
  std::ifstream manifest(dir + "/cases.txt");
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    GoldenCase c;
    int32_t width = 0, height = 0;
    std::string source, expected;
    if (!(fields >> c.name >> width >> height >> c.balance >> c.strokeLength >> c.level >> source >>
          expected)) {
      continue;
    }
    c.source = ReadPpm(dir + "/" + source);
    c.expected = ReadPpm(dir + "/" + expected);
    cases.push_back(c);
  }
  return cases;
}
