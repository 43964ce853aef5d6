/*
 * Keeps registry-style settings as text files: keyFolder turns a backslash-separated key into a
 * folder under ConfigFolder()/registry/<hive>, and that folder's "values" file holds a header, one
 * "d NAME NUMBER" or "s NAME TEXT" line per value and an "end" line. Reads load and parse the file
 * without a lock. Writes go through modify, which takes an flock on the folder's ".lock", sets a
 * damaged file aside, changes the parsed map and rewrites the whole file atomically. CRegInfo
 * holds only the open key's folder and whether CreateKey (writable) or OpenKey (read-only) opened
 * it.
 */
#include "platform/Settings.h"
#include "platform/KnownFolders.h"
#include "platform/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// First line of every file written; parse marks a file without it as damaged but still reads the
// lines that parse.
const char kHeader[] = "trivex-registry 1";

// One stored value: a DWORD when isDword, otherwise the bytes in text; the member not in use stays
// at its default.
struct Value
{
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowerCopy(const std::string &s)
{
    std::string r = s;
    for (auto &c : r)
        c = lowerAscii(c);
    return r;
}

// Value names keyed without regard to case; the stored name keeps its spelling.
using ValueMap = std::map<std::string, std::pair<std::string, Value>>;

// Bytes escape writes as they are: printable ASCII other than space and '%', and every byte from
// 0x80 up, since only controls and 0x7f are excluded. Space must be escaped because it separates
// the fields of a line.
bool plainByte(unsigned char c)
{
    return c > 0x20 && c != 0x7f && c != '%';
}

// Writes any other byte as '%' and two upper-case hex digits, so a space becomes %20 and a line
// feed %0A, and no name or text can break a line.
std::string escape(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (plainByte(c)) {
            r += char(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reverses escape and accepts hex digits of either case; gives nothing when a '%' lacks two hex
// digits after it, as in "ab%4" or "%G1".
std::optional<std::string> unescape(const std::string &s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            r += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        r += char(hi * 16 + lo);
        i += 2;
    }
    return r;
}

// Encodes one key segment as a folder name: lower case, only [a-z0-9 _-] kept
// as they are, so no segment can climb out of the store or hide as a dot file.
std::string segmentName(const std::string &segment)
{
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (char ch : segment) {
        // Lower-casing happens before the check, so "Settings" and "SETTINGS" give the same
        // folder; '.' becomes %2e and '/' becomes %2f.
        unsigned char c = (unsigned char)lowerAscii(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ') {
            r += char(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

// Empty segments are skipped, so a doubled or trailing backslash adds nothing. Any hive other than
// CurrentUser maps to HKEY_LOCAL_MACHINE. The result is empty when no segment has text, and
// callers treat that as failure.
std::string keyFolder(const std::string &key, RegHive hive)
{
    std::string folder = platform::ConfigFolder() + "/registry/" +
                         (hive == RegHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE");
    size_t start = 0;
    bool any = false;
    // The <= takes the part after the last backslash (or the whole key when there is none); end
    // then equals key.size() and start passes the size.
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string::npos)
            end = key.size();
        std::string seg = key.substr(start, end - start);
        if (!seg.empty()) {
            // Two appends: GCC 12 warns (-Wrestrict, falsely) on "/" + string here.
            folder += '/';
            folder += segmentName(seg);
            any = true;
        }
        start = end + 1;
    }
    return any ? folder : std::string();
}

// One "d NAME NUMBER" or "s NAME TEXT" line; false when it does not parse.
bool parseLine(const std::string &line, ValueMap &values)
{
    // A line needs a type letter, a space, a non-empty name and a second space; the text after
    // that may be empty, so "s Note " holds an empty string.
    if (line.size() < 2 || line[1] != ' ' || (line[0] != 'd' && line[0] != 's'))
        return false;
    size_t sp = line.find(' ', 2);
    if (sp == std::string::npos)
        return false;
    auto name = unescape(line.substr(2, sp - 2));
    auto text = unescape(line.substr(sp + 1));
    if (!name || !text || name->empty())
        return false;
    Value v;
    if (line[0] == 'd') {
        // At most 10 digits keeps n far from overflowing 64 bits before the range check;
        // "4294967296" has 10 digits but is over 0xFFFFFFFF and is rejected.
        if (text->empty() || text->size() > 10)
            return false;
        uint64_t n = 0;
        for (char c : *text) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + uint64_t(c - '0');
        }
        if (n > 0xFFFFFFFFull)
            return false;
        v.isDword = true;
        v.dword = uint32_t(n);
    } else {
        v.text = *text;
    }
    // A later line whose name matches in any case replaces the earlier one, and its spelling
    // becomes the stored name.
    values[lowerCopy(*name)] = {*name, v};
    return true;
}

struct Parsed
{
    ValueMap values;
    bool damaged = false; // some line was skipped, or the file was cut short
};

// Parses a values file, keeping every line that parses: one damaged line
// must not cost the key its other values.
Parsed parse(const std::string &data)
{
    Parsed out;
    size_t pos = 0;
    bool first = true, ended = false;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) {
            out.damaged = true; // every line, the last one too, ends in a line feed
            break;
        }
        std::string line = data.substr(pos, nl - pos);
        pos = nl + 1;
        if (first) {
            first = false;
            if (line == kHeader)
                continue;
            out.damaged = true; // no header: still read what parses
        }
        // Lines after "end" are ignored but mark the file damaged.
        if (ended) {
            out.damaged = true;
            continue;
        }
        if (line == "end") {
            ended = true;
            continue;
        }
        if (!parseLine(line, out.values))
            out.damaged = true;
    }
    // An empty file also counts as damaged, whereas a missing one never reaches parse.
    if (!ended)
        out.damaged = true;
    return out;
}

// Values come out in the map's order, the byte order of the lower-cased names, each with its
// stored spelling; a number is written in plain decimal, as parseLine expects.
std::string serialise(const ValueMap &values)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto &[lower, entry] : values) {
        const auto &[name, v] = entry;
        if (v.isDword)
            out += "d " + escape(name) + " " + std::to_string(v.dword) + "\n";
        else
            out += "s " + escape(name) + " " + escape(v.text) + "\n";
    }
    out += "end\n";
    return out;
}

// A missing or unreadable file gives an empty, undamaged result, so the first write to a new key
// keeps no damaged copy.
Parsed loadParsed(const std::string &folder)
{
    auto data = platform::ReadWholeFile(folder + "/values");
    if (!data)
        return {};
    return parse(*data);
}

ValueMap load(const std::string &folder)
{
    return loadParsed(folder).values;
}

// Keeps the damaged file as "values.damaged" (or ".damaged.N" when that is
// taken) before a write replaces it, so nothing it held is lost for good.
void keepDamagedCopy(const std::string &folder)
{
    const std::string file = folder + "/values";
    // link adds a second name for the same file without copying, and the rename in modify then
    // replaces only "values". The loop stops at the first free name or on any error other than
    // EEXIST, such as no values file, and gives up without a word after values.damaged.99.
    for (int n = 0; n < 100; ++n) {
        std::string copy = file + ".damaged";
        if (n) {
            copy += '.';
            copy += std::to_string(n);
        }
        if (::link(file.c_str(), copy.c_str()) == 0 || errno != EEXIST)
            return;
    }
}

// Each read loads and parses the whole file again without the lock; because writes rename a
// finished file into place, a read sees either the old file or the new one.
std::optional<Value> readValue(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return std::nullopt;
    ValueMap values = load(folder);
    auto it = values.find(lowerCopy(name));
    if (it == values.end())
        return std::nullopt;
    return it->second.second;
}

// Read-modify-write of one key under an advisory lock, so that two writers
// (threads or processes) do not lose each other's values.
template <typename F> bool modify(const std::string &folder, F change)
{
    // The lock is on a separate ".lock" file because "values" is replaced by rename on every
    // write, and a lock on the old file would not hold back the next writer. Closing the
    // descriptor after the rename releases the lock.
    int lock = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    // Retries only when a signal interrupts the wait.
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    Parsed parsed = loadParsed(folder);
    // The copy must come before the rewrite, which keeps only the lines that parsed.
    if (parsed.damaged)
        keepDamagedCopy(folder);
    ValueMap &values = parsed.values;
    change(values);
    bool ok = platform::WriteFileAtomically(folder + "/values", serialise(values), 0600);
    ::close(lock);
    return ok;
}

} // namespace

CRegInfo::~CRegInfo()
{
    Close();
}

// Creates nothing: the key exists only if its folder does. Close runs first, so the object is
// closed after a failure, and m_writable false makes every write fail.
bool CRegInfo::OpenKey(const std::string &key, RegHive hive)
{
    Close();
    std::string folder = keyFolder(key, hive);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return false;
    m_folder = folder;
    m_writable = false;
    return true;
}

bool CRegInfo::CreateKey(const std::string &key, RegHive hive)
{
    Close();
    std::string folder = keyFolder(key, hive);
    if (folder.empty())
        return false;
    std::error_code ec;
    // The result of create_directories is not checked; whether the folder is there afterwards
    // decides, so a key that already existed succeeds too.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return false;
    m_folder = folder;
    m_writable = true;
    return true;
}

void CRegInfo::Close()
{
    m_folder.clear();
    m_writable = false;
}

// A closed key has an empty folder, which readValue turns into a miss.
bool CRegInfo::ReadDword(const std::string &name, uint32_t &value) const
{
    value = 0;
    auto v = readValue(m_folder, name);
    if (!v || !v->isDword)
        return false;
    value = v->dword;
    return true;
}

// The bits are taken as they are, so a stored 4294967295 reads as -1; on failure u is 0, and so is
// value.
bool CRegInfo::ReadDword(const std::string &name, int32_t &value) const
{
    uint32_t u = 0;
    bool ok = ReadDword(name, u);
    value = int32_t(u);
    return ok;
}

// The 256-byte limit applies only here; GetSettingString returns text of any length.
bool CRegInfo::ReadString(const std::string &name, std::string &value) const
{
    value.clear();
    auto v = readValue(m_folder, name);
    if (!v || v->isDword || v->text.size() >= 256)
        return false;
    value = v->text;
    return true;
}

// The value takes the caller's spelling of the name and replaces a value of either type whose name
// matches in any case.
bool CRegInfo::WriteDword(const std::string &name, uint32_t value)
{
    if (!m_writable || name.empty())
        return false;
    return modify(m_folder, [&](ValueMap &values) {
        Value v;
        v.isDword = true;
        v.dword = value;
        values[lowerCopy(name)] = {name, v};
    });
}

bool CRegInfo::WriteString(const std::string &name, const std::string &value)
{
    if (!m_writable || name.empty())
        return false;
    return modify(m_folder, [&](ValueMap &values) {
        Value v;
        v.text = value;
        values[lowerCopy(name)] = {name, v};
    });
}

// The file is rewritten even when no such value exists.
bool CRegInfo::DeleteValue(const std::string &name)
{
    if (!m_writable)
        return false;
    return modify(m_folder, [&](ValueMap &values) { values.erase(lowerCopy(name)); });
}

namespace platform {

// Reads the key's folder directly, with no CRegInfo and no check that it exists; a missing key, a
// missing value or a number value all give def.
std::string GetSettingString(const std::string &key, const std::string &name, const std::string &def,
                             RegHive hive)
{
    auto v = readValue(keyFolder(key, hive), name);
    if (!v || v->isDword)
        return def;
    return v->text;
}

// CreateKey makes the key's folders even when the write that follows fails.
bool SetSettingString(const std::string &key, const std::string &name, const std::string &value, RegHive hive)
{
    CRegInfo reg;
    return reg.CreateKey(key, hive) && reg.WriteString(name, value);
}

bool WriteFileAtomically(const std::string &path, const std::string &data, unsigned mode)
{
    // A temporary name nobody can guess, created exclusively: a link planted
    // beside the file is never written through.
    if (!WriteFileAtomic(path, data, mode_t(mode & 0777)))
        return false;
    // Make the rename itself durable.
    std::string dir = fs::path(path).parent_path().string();
    // The parent folder is synced so that the rename is on disk too; "." stands in for a bare file
    // name, and if the folder cannot be opened or synced the result is still true, since the file
    // itself was written.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string &path)
{
    // OpenRegularFile refuses FIFOs, devices and folders, so such a path reads as missing.
    int fd = OpenRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried; any other error throws away what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

std::string ConfigFolder()
{
    // XDG_CONFIG_HOME counts only when it is an absolute path; an empty or relative value falls
    // back to the home folder.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/trivex";
    const std::string home = HomeFolder();
    // A home of "/" gives "/.config/trivex" rather than "//.config/trivex".
    return (home == "/" ? std::string() : home) + "/.config/trivex";
}

} // namespace platform
