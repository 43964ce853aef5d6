/*
 * Reads what a clip's file name says about its recording and turns it into list order and row
 * text. ParseClipName splits a name into stem, ending, camera letter, recording-type letter and
 * the date and time NameTime finds. FindRecording builds on that and on the FileProbe to locate
 * the recording's other camera files, beside the clip or in sibling camera folders.
 * PairForPlaying, RecordingKey and GpsLogPathFor take their answers from that result.
 * SequenceNumber and OrderKeyOf give the values ClipInsertIndexByNumbers and ClipInsertIndexByKeys
 * count to place a row, and ClipEntryText formats the row.
 */
#include "library/ClipNaming.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <sys/stat.h>

namespace library {
namespace {

// The camera's endings, in the order a GPS log stem looks for them.
constexpr std::string_view kClipEndings[] = {".MOV", ".mov", ".AVI", ".avi", ".MP4", ".mp4"};

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSeparator(char c)
{
    return c == '_' || c == '-' || c == ' ' || c == '.';
}

bool isPairEnding(std::string_view ending)
{
    return ending == ".MOV" || ending == ".mov";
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

std::optional<CameraRole> cameraOfLetter(char c)
{
    switch (c) {
    case 'F':
        return CameraRole::Front;
    case 'R':
        return CameraRole::Rear;
    case 'I':
        return CameraRole::Interior;
    default:
        return std::nullopt;
    }
}

char letterOf(CameraRole role)
{
    return role == CameraRole::Front ? 'F' : role == CameraRole::Rear ? 'R' : 'I';
}

std::optional<RecordingType> typeOfLetter(char c)
{
    switch (c) {
    case 'N':
        return RecordingType::Normal;
    case 'E':
        return RecordingType::Event;
    case 'P':
        return RecordingType::Parking;
    case 'M':
        return RecordingType::Manual;
    default:
        return std::nullopt;
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d)
{
    // Moves the year start to March so the leap day falls at the end of a year; era is the
    // 400-year cycle, floored for negative years.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - static_cast<int>(era * 400);
    // doy counts from the first of March: for m = 3 the month term is (153*0+2)/5 = 0, and for m =
    // 1 it is (153*10+2)/5 = 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 Gregorian years; 719468 is subtracted so the count
    // starts at 1970 instead of at the shifted cycle start.
    return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m must be 1..12 because days[m - 1] is read unguarded; civilSeconds checks mo before it
    // calls this.
    return m == 2 && leap ? 29 : days[m - 1];
}

int number(std::string_view digits)
{
    // Expects only digits. Callers pass 2- or 4-digit slices whose runs NameTime has already
    // checked.
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Length of the run of digits at `at`.
size_t digitRun(std::string_view s, size_t at)
{
    size_t end = at;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    return end - at;
}

std::optional<std::int64_t> civilSeconds(std::string_view ymd, std::string_view hms)
{
    const int y = number(ymd.substr(0, 4)), mo = number(ymd.substr(4, 2)), d = number(ymd.substr(6, 2));
    const int h = number(hms.substr(0, 2)), mi = number(hms.substr(2, 2)), s = number(hms.substr(4, 2));
    // Rejects impossible fields, such as month 13 or day 30 in February, so NameTime can go on
    // after a run that only looks like a date.
    if (y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59
        || s > 59)
        return std::nullopt;
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Whether the folder name equals one of `names`, in any case.
bool folderNamed(std::string_view folder, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        if (name.size() == folder.size()
            && std::equal(name.begin(), name.end(), folder.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               }))
            return true;
    }
    return false;
}

// Spellings tried for a sibling camera folder.
const std::vector<std::string_view> &folderSpellings(CameraRole role)
{
    static const std::vector<std::string_view> front = {"Front", "FRONT", "front", "F", "f"};
    static const std::vector<std::string_view> rear = {"Rear", "REAR", "rear", "R", "r", "Back", "BACK", "back"};
    static const std::vector<std::string_view> interior = {"Interior", "INTERIOR", "interior", "Inside",
                                                           "INSIDE", "inside", "Cabin", "CABIN", "cabin",
                                                           "I", "i"};
    return role == CameraRole::Front ? front : role == CameraRole::Rear ? rear : interior;
}

struct SplitPath
{
    std::string_view dir;    // up to and with the last '/', or empty
    std::string_view folder; // the last folder's name, or empty
    std::string_view name;
};

SplitPath splitPath(std::string_view path)
{
    SplitPath s;
    s.name = FileNameOf(path);
    s.dir = path.substr(0, path.size() - s.name.size());
    if (s.dir.size() > 1) {
        std::string_view inner = s.dir.substr(0, s.dir.size() - 1);
        s.folder = FileNameOf(inner);
    }
    return s;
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

std::optional<std::int64_t> NameTime(std::string_view fileName)
{
    const std::string_view s = FileNameOf(fileName);
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the start of a digit run is tried, so a date is never read from the middle of a
        // longer number.
        if (!isDigit(s[i]) || (i > 0 && isDigit(s[i - 1])))
            continue;
        const size_t run = digitRun(s, i);
        std::optional<std::int64_t> t;
        // This is the YYYY_MMDD_HHMMSS form, 16 characters; each digitRun must be exact, so a
        // digit right after a part fails the match. The year and the month-day are joined into one
        // 8-digit text.
        if (run == 4 && i + 16 <= s.size() && s[i + 4] == '_' && digitRun(s, i + 5) == 4 && s[i + 9] == '_'
            && digitRun(s, i + 10) == 6) {
            const std::string ymd = std::string(s.substr(i, 4)) + std::string(s.substr(i + 5, 4));
            t = civilSeconds(ymd, s.substr(i + 10, 6));
        } else if (run == 8 && i + 15 <= s.size() && (s[i + 8] == '_' || s[i + 8] == '-')
                   && digitRun(s, i + 9) == 6) {
            t = civilSeconds(s.substr(i, 8), s.substr(i + 9, 6));
        } else if (run == 14) {
            t = civilSeconds(s.substr(i, 8), s.substr(i + 8, 6));
        }
        if (t)
            return t;
        // When the run gave no valid time, this skips the rest of it; with the loop's ++i, the
        // next index is the first character after the run.
        i += run - 1;
    }
    return std::nullopt;
}

ClipNameInfo ParseClipName(std::string_view fileName)
{
    ClipNameInfo info;
    const std::string_view name = FileNameOf(fileName);
    const std::string_view ending = clipEnding(name);
    if (ending.empty())
        return info;
    info.clip = true;
    info.ending = ending;
    info.stem = name.substr(0, name.size() - ending.size());
    info.base = info.stem;
    info.recorded = NameTime(info.stem);

    const std::string_view stem = info.stem;
    const size_t n = stem.size();
    // A camera letter needs at least one character before it, so a one-character stem is never
    // marked.
    const std::optional<CameraRole> camera = n >= 2 ? cameraOfLetter(stem[n - 1]) : std::nullopt;
    if (!camera)
        return info;
    const char before = stem[n - 2];
    if (isDigit(before) || isSeparator(before)) {
        // "..._0007F", "..._F": a separator right before the letter goes with it.
        const size_t cut = isSeparator(before) ? n - 2 : n - 1;
        if (cut > 0) {
            info.cameraMarked = true;
            info.camera = *camera;
            info.base = stem.substr(0, cut);
            return info;
        }
    } else if (const std::optional<RecordingType> type = typeOfLetter(before);
               type && n >= 3 && (isDigit(stem[n - 3]) || isSeparator(stem[n - 3]))) {
        // A type letter sits between the digit or separator and the camera letter. "..._0007PF"
        // gives type Parking and base "..._0007P"; only the camera letter is cut.
        info.cameraMarked = true;
        info.camera = *camera;
        info.type = *type;
        info.base = stem.substr(0, n - 1);
        return info;
    }
    // This is reached for an unmarked stem ending in F, R or I. Only R on .MOV or .mov counts, and
    // only as a candidate that FindRecording confirms by finding its front.
    info.legacyRearForm = *camera == CameraRole::Rear && isPairEnding(ending);
    return info;
}

std::optional<CameraRole> CameraOfFolder(std::string_view folderName)
{
    if (folderNamed(folderName, {"front", "f"}))
        return CameraRole::Front;
    if (folderNamed(folderName, {"rear", "r", "back"}))
        return CameraRole::Rear;
    if (folderNamed(folderName, {"interior", "inside", "cabin", "i"}))
        return CameraRole::Interior;
    return std::nullopt;
}

bool IsProtectedFolder(std::string_view folderName)
{
    return folderNamed(folderName, {"event", "events", "evt", "evt_rec", "event_rec", "emr", "emergency", "ro",
                                    "protected", "protect", "locked", "lock", "sos", "urgent", "manual",
                                    "manual_rec"});
}

bool RegularFileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The names a member of the recording of `info` could have, in the clip's
// own folder, for the camera `role`.
std::vector<std::string> namesFor(const ClipNameInfo &info, CameraRole role)
{
    std::vector<std::string> names;
    const std::string ending(info.ending);
    if (info.cameraMarked) {
        std::string swapped(info.stem);
        // The camera letter is always the stem's last character, so replacing it names the same
        // recording for another camera: "..._0007F" becomes "..._0007R" for Rear.
        swapped.back() = letterOf(role);
        names.push_back(swapped + ending);
        // For the front, a camera-only mark also allows the name without a letter, "..._0007.MP4";
        // a type-marked stem does not get this form.
        if (role == CameraRole::Front && info.base != info.stem && info.type == RecordingType::Unmarked)
            names.push_back(std::string(info.base) + ending);
    } else if (role != CameraRole::Front) {
        // An unmarked front: the first camera's "R" on .MOV, or a letter
        // after a digit or separator on any ending.
        const char last = info.stem.back();
        // For example, "TOU.MOV" gives "TOUR.MOV" and "CLIP_0007.MP4" gives "CLIP_0007R.MP4" for
        // Rear, while "GOL.MP4" gives none.
        if ((role == CameraRole::Rear && isPairEnding(info.ending)) || isDigit(last) || isSeparator(last))
            names.push_back(std::string(info.stem) + letterOf(role) + ending);
    }
    return names;
}

// The first existing member for `role`: in the clip's folder, then in the
// sibling folders of that camera when the clip sits in a camera folder
// (there also under the clip's own unmarked name).
std::string findMember(const SplitPath &where, const ClipNameInfo &info, CameraRole role, const FileProbe &exists)
{
    const std::vector<std::string> names = namesFor(info, role);
    for (const std::string &name : names) {
        // Names are tried in namesFor's order, and the first existing file wins.
        std::string path = std::string(where.dir) + name;
        if (exists(path))
            return path;
    }
    // Sibling folders are searched only when the clip's folder names a camera; an empty folder
    // name matches none.
    if (!CameraOfFolder(where.folder))
        return {};
    // parent drops "folder/" from dir: dir "/d/Front/" with folder "Front" gives "/d/".
    const std::string_view parent = where.dir.substr(0, where.dir.size() - where.folder.size() - 1);
    for (std::string_view folder : folderSpellings(role)) {
        if (folder == where.folder)
            continue;
        const std::string dir = std::string(parent) + std::string(folder) + "/";
        for (const std::string &name : names) {
            if (exists(dir + name))
                return dir + name;
        }
        // An unmarked clip may carry the same name in every camera folder, as in Front/0007.MP4
        // and Rear/0007.MP4.
        if (!info.cameraMarked && exists(dir + std::string(where.name)))
            return dir + std::string(where.name);
    }
    return {};
}

} // namespace

RecordingFiles FindRecording(std::string_view clipPath, const FileProbe &exists)
{
    RecordingFiles files;
    const ClipNameInfo info = ParseClipName(clipPath);
    if (!info.clip)
        return files;
    const SplitPath where = splitPath(clipPath);
    const std::string path(clipPath);

    // For "TOUR.MOV" the front "TOU.MOV" is probed. If it exists the pair is settled and no
    // interior is searched; otherwise the clip goes on as an unmarked name.
    if (info.legacyRearForm) {
        const std::string front = std::string(where.dir)
                                  + std::string(info.stem.substr(0, info.stem.size() - 1))
                                  + std::string(info.ending);
        if (exists(front)) {
            files.chosen = CameraRole::Rear;
            files.front = front;
            files.rear = path;
            return files;
        }
    }
    if (info.cameraMarked)
        files.chosen = info.camera;
    else if (const std::optional<CameraRole> folderCamera = CameraOfFolder(where.folder))
        files.chosen = *folderCamera;

    for (CameraRole role : {CameraRole::Front, CameraRole::Rear, CameraRole::Interior}) {
        std::string &member = role == CameraRole::Front  ? files.front
                              : role == CameraRole::Rear ? files.rear
                                                         : files.interior;
        // The chosen role gets the clip's own path without a probe. Each other role takes
        // findMember's first match, or stays empty.
        member = role == files.chosen ? path : findMember(where, info, role, exists);
    }
    return files;
}

PlayPair PairForPlaying(std::string_view clipPath, const FileProbe &exists)
{
    const RecordingFiles files = FindRecording(clipPath, exists);
    // A chosen front always fills files.front with the clip, so an empty front means a rear or
    // interior clip whose front was not found.
    if (files.front.empty())
        return {std::string(clipPath), {}}; // a rear or interior clip alone, or no clip
    if (files.chosen != CameraRole::Front)
        return {files.front, std::string(clipPath)};
    // A chosen front pairs with its rear twin, else its interior twin, else nothing.
    return {files.front, files.rear.empty() ? files.interior : files.rear};
}

std::string RecordingKey(std::string_view clipPath, const FileProbe &exists)
{
    if (!IsClipName(clipPath))
        return {};
    const RecordingFiles files = FindRecording(clipPath, exists);
    return files.front.empty() ? std::string(clipPath) : files.front;
}

std::string GpsLogPathFor(std::string_view clipPath, const FileProbe &exists)
{
    if (!IsClipName(clipPath))
        return {};
    const RecordingFiles files = FindRecording(clipPath, exists);
    const std::string front = files.front.empty() ? std::string(clipPath) : files.front;
    const ClipNameInfo info = ParseClipName(front);
    const std::string dir(splitPath(front).dir);
    std::string log = dir + std::string(info.base) + ".nmea";
    // The base log comes first. The stem's own log is tried only when a letter was cut from the
    // name and the base log is missing, and the base path is returned when neither exists.
    if (info.base != info.stem && !exists(log)) {
        std::string own = dir + std::string(info.stem) + ".nmea";
        if (exists(own))
            return own;
    }
    return log;
}

std::vector<std::string> ClipPathsForLog(std::string_view logPath)
{
    constexpr std::string_view kLogEnding = ".nmea";
    std::string_view name = FileNameOf(logPath);
    if (name.size() <= kLogEnding.size() || !endsWith(name, kLogEnding))
        return {};
    // stem is cut from the full path, so the candidates stay in the log's folder.
    std::string_view stem = logPath.substr(0, logPath.size() - kLogEnding.size());
    std::vector<std::string> clips;
    for (std::string_view end : kClipEndings)
        clips.push_back(std::string(stem) + std::string(end));
    return clips;
}

bool IsRearClipName(std::string_view fileName)
{
    const std::string_view name = FileNameOf(fileName);
    const std::string_view ending = clipEnding(name);
    // At least one character must precede the 'R': "R.MOV" is no rear name.
    return isPairEnding(ending) && name.size() > ending.size() + 1 && name[name.size() - ending.size() - 1] == 'R';
}

std::string RearTwinPath(std::string_view frontPath)
{
    const std::string_view ending = clipEnding(FileNameOf(frontPath));
    if (!isPairEnding(ending) || IsRearClipName(frontPath))
        return {};
    return std::string(frontPath.substr(0, frontPath.size() - ending.size())) + "R" + std::string(ending);
}

std::string FrontTwinPath(std::string_view rearPath)
{
    if (!IsRearClipName(rearPath))
        return {};
    const std::string_view ending = clipEnding(FileNameOf(rearPath));
    // Drops the 'R' just before the ending, so "TOUR.MOV" gives "TOU.MOV".
    return std::string(rearPath.substr(0, rearPath.size() - ending.size() - 1)) + std::string(ending);
}

long SequenceNumber(std::string_view name)
{
    // For example, "CLIP_0007.MOV" reads "0007" as 7, while "A.B_C" has its last '_' after the
    // last '.' and gives 0.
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
    // The blanks skipped are ' ' and '\t' through '\r', the characters isspace accepts in the C
    // locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (negative) {
            // The bound is checked before the multiply, so the saturated value is returned and the
            // value never overflows; reading stops there.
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
        // Counting every row <= number places the new row after all equal numbers: rows 3, 5, 5, 8
        // and name number 5 give index 3.
        if (entryNumber <= number)
            ++index;
    }
    return index;
}

bool ClipOrderKey::operator<=(const ClipOrderKey &o) const
{
    // Untimed keys come before timed ones. top takes no part here, so a top key equals any untimed
    // key with the same number.
    if (timed != o.timed)
        return !timed;
    if (!timed)
        return number <= o.number;
    if (time != o.time)
        return time < o.time;
    if (number != o.number)
        return number < o.number;
    // camera holds CameraRole's value (Front 0, Rear 1, Interior 2), so at equal time and number
    // the front comes first.
    return camera <= o.camera;
}

bool ClipOrderKey::operator<(const ClipOrderKey &o) const
{
    // Because < is built from <=, two keys are equal exactly when each is <= the other, which
    // SetScan's tie-breaking relies on.
    return !(o <= *this);
}

ClipOrderKey OrderKeyOf(std::string_view clipPath)
{
    const std::string_view name = FileNameOf(clipPath);
    const ClipNameInfo info = ParseClipName(name);
    ClipOrderKey key;
    // The number is read from the file name only, so a '_' in a folder name cannot change it.
    key.number = SequenceNumber(name);
    if (info.recorded) {
        key.timed = true;
        key.time = *info.recorded;
        CameraRole camera = info.camera;
        // An unmarked timed clip takes its camera from its folder's name, or is the front when the
        // folder names none.
        if (!info.cameraMarked)
            camera = CameraOfFolder(splitPath(clipPath).folder).value_or(CameraRole::Front);
        key.camera = static_cast<int>(camera);
        return key;
    }
    const size_t underscore = name.rfind('_');
    const size_t dot = name.rfind('.');
    // Untimed names test the last '_' and '.', the ones SequenceNumber reads between; a timed name
    // is never top.
    key.top = underscore == std::string_view::npos || underscore == 0 || dot == std::string_view::npos || dot == 0;
    return key;
}

int ClipInsertIndexByKeys(const std::vector<ClipOrderKey> &rowKeys, const ClipOrderKey &key)
{
    // A top key goes to row 0 whatever the rows hold, ahead of any equal keys.
    if (key.top)
        return 0;
    int index = 0;
    for (const ClipOrderKey &row : rowKeys) {
        // With rowKeys in ascending order, the count is the position just after the last row <=
        // key.
        if (row <= key)
            ++index;
    }
    return index;
}

std::string ClipEntryText(std::string_view fileName, std::time_t lastWrite)
{
    std::string text(fileName);
    size_t characters = 0;
    // Continuation bytes (10xxxxxx) are not counted, so a two-byte "é" is one character;
    // "CLIP_0007.MOV" has 13 characters and gets 2 blanks.
    for (unsigned char c : fileName) {
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    if (characters < 15)
        text.append(15 - characters, ' ');

    std::tm local{};
    // tm_year counts from 1900, so a negative value is a time before 1900. That, or a failed
    // conversion, falls back to the time value 0.
    if (!localtime_r(&lastWrite, &local) || local.tm_year < 0) {
        std::time_t zero = 0;
        localtime_r(&zero, &local);
    }
    char stamp[64];
    // The format gives 24 characters for a 4-digit year, well inside stamp; n is what strftime
    // wrote, or 0 if it did not fit.
    size_t n = std::strftime(stamp, sizeof stamp, "     %Y-%m-%d %H:%M:%S", &local);
    text.append(stamp, n);
    return text;
}

} // namespace library
