#include "library/ClipNaming.h"

#include <climits>

namespace library {
namespace {

// The camera's endings, in the order a GPS log stem looks for them.
constexpr std::string_view kClipEndings[] = {".MOV", ".mov", ".AVI", ".avi", ".MP4", ".mp4"};
// The endings that have rear twins.
constexpr std::string_view kPairEndings[] = {".MOV", ".mov"};

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The clip ending of a file name with a non-empty stem, or empty.
std::string_view clipEnding(std::string_view fileName)
{
    for (std::string_view end : kClipEndings) {
        if (fileName.size() > end.size() && endsWith(fileName, end))
            return end;
    }
    return {};
}

// The pairing ending of a rear name ("STEMR.MOV", STEM not empty), or empty.
std::string_view rearEnding(std::string_view fileName)
{
    for (std::string_view end : kPairEndings) {
        if (fileName.size() > end.size() + 1 && endsWith(fileName, end)
            && fileName[fileName.size() - end.size() - 1] == 'R')
            return end;
    }
    return {};
}

} // namespace

std::string_view FileNameOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsClipName(std::string_view fileName)
{
    return !clipEnding(FileNameOf(fileName)).empty();
}

std::string GpsLogPathFor(std::string_view clipPath)
{
    std::string_view name = FileNameOf(clipPath);
    size_t cut = 0;
    if (std::string_view end = rearEnding(name); !end.empty())
        cut = end.size() + 1;
    else if (std::string_view end = clipEnding(name); !end.empty())
        cut = end.size();
    else
        return {};
    return std::string(clipPath.substr(0, clipPath.size() - cut)) + ".nmea";
}

std::vector<std::string> ClipPathsForLog(std::string_view logPath)
{
    constexpr std::string_view kLogEnding = ".nmea";
    std::string_view name = FileNameOf(logPath);
    if (name.size() <= kLogEnding.size() || !endsWith(name, kLogEnding))
        return {};
    std::string_view stem = logPath.substr(0, logPath.size() - kLogEnding.size());
    std::vector<std::string> clips;
    for (std::string_view end : kClipEndings)
        clips.push_back(std::string(stem) + std::string(end));
    return clips;
}

bool IsRearClipName(std::string_view fileName)
{
    return !rearEnding(FileNameOf(fileName)).empty();
}

std::string RearTwinPath(std::string_view frontPath)
{
    std::string_view name = FileNameOf(frontPath);
    if (!rearEnding(name).empty())
        return {};
    for (std::string_view end : kPairEndings) {
        if (name.size() > end.size() && endsWith(name, end)) {
            std::string stem(frontPath.substr(0, frontPath.size() - end.size()));
            return stem + "R" + std::string(end);
        }
    }
    return {};
}

std::string FrontTwinPath(std::string_view rearPath)
{
    std::string_view end = rearEnding(FileNameOf(rearPath));
    if (end.empty())
        return {};
    return std::string(rearPath.substr(0, rearPath.size() - end.size() - 1)) + std::string(end);
}

long SequenceNumber(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    size_t underscore = name.rfind('_');
    size_t begin = underscore == std::string_view::npos ? 0 : underscore + 1;
    if (begin > dot)
        return 0;
    std::string_view text = name.substr(begin, dot - begin);

    // atoi's reading, without its overflow.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (negative) {
            if (value < (LONG_MIN + digit) / 10)
                return LONG_MIN;
            value = value * 10 - digit;
        } else {
            if (value > (LONG_MAX - digit) / 10)
                return LONG_MAX;
            value = value * 10 + digit;
        }
    }
    return value;
}

int ClipInsertIndex(const std::vector<std::string> &entryTexts, std::string_view fileName)
{
    std::vector<long> numbers;
    numbers.reserve(entryTexts.size());
    for (const std::string &text : entryTexts)
        numbers.push_back(SequenceNumber(text));
    return ClipInsertIndexByNumbers(numbers, fileName);
}

int ClipInsertIndexByNumbers(const std::vector<long> &entryNumbers, std::string_view fileName)
{
    // The guard looks at the first "_" and "." (the number itself is read
    // between the last ones): a name that starts with either goes to the top.
    const size_t underscore = fileName.find('_');
    const size_t dot = fileName.find('.');
    if (underscore == std::string_view::npos || underscore == 0 || dot == std::string_view::npos
        || dot == 0)
        return 0;
    long number = SequenceNumber(fileName);
    int index = 0;
    for (long entryNumber : entryNumbers) {
        if (entryNumber <= number)
            ++index;
    }
    return index;
}

std::string ClipEntryText(std::string_view fileName, std::time_t lastWrite)
{
    std::string text(fileName);
    size_t characters = 0;
    for (unsigned char c : fileName) {
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    if (characters < 15)
        text.append(15 - characters, ' ');

    std::tm local{};
    if (!localtime_r(&lastWrite, &local) || local.tm_year < 0) {
        std::time_t zero = 0;
        localtime_r(&zero, &local);
    }
    char stamp[64];
    size_t n = std::strftime(stamp, sizeof stamp, "     %Y-%m-%d %H:%M:%S", &local);
    text.append(stamp, n);
    return text;
}

} // namespace library
