// Files the simulator reads (settings, images, device dumps): what is wrong
// with a path, said in one line, before anything is read from it.
#pragma once
#include <string>

namespace sim {

// Empty when path names a regular file this process can open for reading;
// else one line naming the path, for example "x: image file is a directory"
// or "y: cannot open image file (No such file or directory)".
std::string InputFileProblem(const std::string& path, const char* what);

}  // namespace sim
