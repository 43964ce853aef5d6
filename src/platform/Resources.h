// Files built into a program, addressed by type and number ("VIDEO" 283,
// "STRING" 286). A program or test adds them with the CMake function
// trivex_add_resource(<target> <TYPE> <NUMBER> <file>) (src/platform/CMakeLists.txt);
// they live in Qt's resource system at ":/trivex/<TYPE>/<NUMBER>".
#pragma once

#include <optional>
#include <string>

namespace platform {

// The resource's bytes, or nothing when the program carries no such resource.
std::optional<std::string> LoadResource(const std::string &type, int number);
// Writes the resource byte for byte to `path` (mode 0600), replacing whatever
// is there in one step and never following a link.
// False when the resource is missing or the file cannot be written.
bool ExtractResource(const std::string &type, int number, const std::string &path);

} // namespace platform
