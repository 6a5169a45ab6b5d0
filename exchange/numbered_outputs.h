// Where a run's results go when one output file holds one picture: the
// output itself for one result, else one file a result, numbered -1, -2, ...
// before the extension (out.bmp -> out-1.bmp, out-2.bmp). The extension is
// what follows the last dot of the last path component.
#pragma once

#include <string>
#include <vector>

template <class Char>
std::vector<std::basic_string<Char>> NumberedOutputs(const std::basic_string<Char>& output,
                                                     size_t results, const Char* separators) {
  if (results <= 1) return {output};
  size_t dot = output.find_last_of(Char('.'));
  const size_t separator = output.find_last_of(separators);
  if (dot == output.npos || (separator != output.npos && separator > dot)) dot = output.size();
  std::vector<std::basic_string<Char>> paths;
  for (size_t i = 1; i <= results; i++) {
    std::basic_string<Char> number;
    for (const char digit : std::to_string(i)) number += Char(digit);
    paths.push_back(output.substr(0, dot) + Char('-') + number + output.substr(dot));
  }
  return paths;
}
