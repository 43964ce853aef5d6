// Start-up helpers of the viewer: the two working folders and the files in them.
#pragma once

#include <string>

namespace trivex {

// "<documents>\Trivex Orla Mk7" and "<temp>Trivex" as Linux paths; `temp` may
// end in a separator (as the temporary-files folder does) or not.
std::string documentsWorkingFolder(const std::string &documents);
std::string tempWorkingFolder(const std::string &temp);

// Creates the folder (and its parents) when it does not exist; errors are ignored.
void ensureFolder(const std::string &path);
bool fileExists(const std::string &path);

} // namespace trivex
