// libvips' options in brackets after a file's name, as its users write
// them: in.tif[page=1], out.jpg[Q=40,strip]. A name is split only when it
// ends in [...] after something and no file of that very name exists, so
// that a file whose real name holds brackets is still that file.
#pragma once

#include <string>

// 1 with the file's name and the options between the brackets apart; 0
// when name stands as it is.
int SplitNameOptions(const std::string& name, std::string* file, std::string* options);
// The file a name stands for: the name without its options, if any.
std::string FileOfName(const std::string& name);
