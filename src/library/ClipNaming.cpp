#include "library/ClipNaming.h"

namespace library {

std::string_view FileNameOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsClipName(std::string_view) { return false; }
std::string GpsLogPathFor(std::string_view) { return {}; }
bool IsRearClipName(std::string_view) { return false; }
std::string RearTwinPath(std::string_view) { return {}; }
std::string FrontTwinPath(std::string_view) { return {}; }
long SequenceNumber(std::string_view) { return 0; }
int ClipInsertIndex(const std::vector<std::string> &, std::string_view) { return 0; }
std::string ClipEntryText(std::string_view fileName, std::time_t) { return std::string(fileName); }

} // namespace library
