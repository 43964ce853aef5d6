/*
 * Reads and writes INI-style profile files by splitting the text into lines that each keep their
 * own line end. Every read goes through lookup, which reads the whole file again and returns the
 * first matching key, so nothing is kept between calls. A write takes WriteLock, reads the file,
 * edits the line list in place and rebuilds the text from the same lines. Untouched lines
 * therefore come back byte for byte before the file is replaced.
 */
#include "platform/Profile.h"
#include "platform/Settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace platform {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The case fold is ASCII only: "Key" matches "KEY", but bytes above 127 must match exactly.
bool sameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct Line
{
    std::string text; // without its line end
    std::string end;  // "\r\n", "\n" or "" for a last line without one
};

// Empty data gives no lines. "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. A lone CR that is not
// before an LF stays in the text.
std::vector<Line> splitLines(const std::string &data)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({data.substr(pos), ""});
            break;
        }
        bool cr = nl > pos && data[nl - 1] == '\r';
        lines.push_back({data.substr(pos, nl - pos - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        pos = nl + 1;
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string> sectionOf(const std::string &line)
{
    std::string t = trim(line);
    // Text after the closing bracket is ignored: "[Main] x" is section "Main", "[ a ]" gives "a",
    // and "[]" gives an empty name.
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line (comments and other lines have none).
std::optional<std::string> keyOf(const std::string &line)
{
    std::string t = trim(line);
    if (t.empty() || t[0] == ';')
        return std::nullopt;
    // The '=' is looked for in the untrimmed line, and the key is everything before the first one,
    // so "a=b=c" has key "a".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

std::optional<std::string> lookup(const std::string &section, const std::string &key, const std::string &file)
{
    auto data = ReadWholeFile(ProfilePath(file));
    if (!data)
        return std::nullopt;
    // Lines before the first header belong to no section. Each header resets inSection, so a
    // section name that appears twice is searched in both places, in file order.
    bool inSection = false;
    for (const auto &line : splitLines(*data)) {
        if (auto s = sectionOf(line.text)) {
            inSection = sameText(*s, section);
            continue;
        }
        if (!inSection)
            continue;
        auto k = keyOf(line.text);
        if (k && sameText(*k, key)) {
            std::string v = trim(line.text.substr(line.text.find('=') + 1));
            // Only one pair of quotes wrapping the whole trimmed value is dropped. "\"x\"" gives
            // x, "\"\"" gives an empty value, and a lone quote stays.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return std::nullopt;
}

bool hasLineBreak(const char *text)
{
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

// Holds an exclusive lock on "<file>.lock" for one read-modify-write, so that
// writers in other threads and processes (the preparation tool) never lose
// each other's keys. The file itself is replaced by rename, so it cannot
// carry the lock.
class WriteLock
{
public:
    explicit WriteLock(const std::string &path)
    {
        std::string lockPath = path + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        int r;
        do {
            r = ::flock(m_fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

std::string ProfilePath(const std::string &file)
{
    if (file.find('/') != std::string::npos)
        return file;
    return ConfigFolder() + "/" + file;
}

uint32_t GetPrivateProfileString(const std::string &section, const std::string &key, const std::string &def,
                                 char *buffer, uint32_t size, const std::string &file)
{
    if (!buffer || size == 0)
        return 0;
    auto v = lookup(section, key, file);
    std::string text = v ? *v : trim(def);
    // The value is cut to size - 1 to leave room for the NUL. With size 4, the value "hello" gives
    // "hel" and returns 3.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return uint32_t(n);
}

std::string GetPrivateProfileString(const std::string &section, const std::string &key,
                                    const std::string &def, const std::string &file, uint32_t size)
{
    // A size of 0 is raised to a one-byte buffer, which only fits the NUL, so the result is then
    // always empty.
    std::vector<char> buf(size ? size : 1);
    uint32_t n = GetPrivateProfileString(section, key, def, buf.data(), uint32_t(buf.size()), file);
    return std::string(buf.data(), n);
}

int GetPrivateProfileInt(const std::string &section, const std::string &key, int def, const std::string &file)
{
    auto v = lookup(section, key, file);
    if (!v)
        return def;
    const std::string &s = *v;
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    long long n = 0;
    // Digits stop at the first non-digit or once the value reaches 2^32, so the long long cannot
    // overflow. The result is taken modulo 2^32 through uint32_t: "-5" gives -5 and "12ab" gives
    // 12.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < (1LL << 32))
        n = n * 10 + (s[i++] - '0');
    return int(uint32_t(neg ? -n : n));
}

bool WritePrivateProfileString(const std::string &section, const char *key, const char *value,
                               const std::string &file)
{
    // A line break would end the line early and let the rest pose as another key or section.
    if (hasLineBreak(section.c_str()) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    std::string path = ProfilePath(file);
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // The lock is held across read, edit and write, so another writer's change cannot be read
    // before and overwritten after.
    WriteLock lock(path);
    if (!lock.held())
        return false;
    // When ReadWholeFile gives nothing, the file is treated as empty.
    auto data = ReadWholeFile(path);
    std::vector<Line> lines = data ? splitLines(*data) : std::vector<Line>{};
    // New lines follow the file's own line ends; a new file gets CR LF.
    std::string eol = "\r\n";
    // The first line that has an end decides. A file made of one unterminated line keeps CR LF.
    for (const auto &l : lines)
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }

    // Find the section's header and the end of its lines.
    long header = -1;
    size_t end = lines.size();
    // Only the first section with this name is edited. Its lines run to the next header of any
    // name, or to the end of the file. Example: with [A] at 0 and [B] at 3, section A gives header
    // 0 and end 3.
    for (size_t i = 0; i < lines.size(); ++i) {
        auto s = sectionOf(lines[i].text);
        if (!s)
            continue;
        if (header >= 0) {
            end = i;
            break;
        }
        if (sameText(*s, section))
            header = long(i);
    }

    // A null key removes the header and every line up to the next header, comments and blank lines
    // included. When the section is missing, nothing is written at all.
    if (!key) {
        if (header < 0)
            return true;
        lines.erase(lines.begin() + header, lines.begin() + long(end));
    } else if (header < 0) {
        if (!value)
            return true;
        // Without this, a final line that has no end would run into the new header.
        if (!lines.empty() && lines.back().end.empty())
            lines.back().end = eol;
        lines.push_back({"[" + section + "]", eol});
        lines.push_back({std::string(key) + "=" + value, eol});
    } else {
        long found = -1;
        // Only the first matching key in the section is replaced or removed.
        for (size_t i = size_t(header) + 1; i < end; ++i) {
            auto k = keyOf(lines[i].text);
            if (k && sameText(*k, key)) {
                found = long(i);
                break;
            }
        }
        if (found >= 0 && !value) {
            lines.erase(lines.begin() + found);
        } else if (found >= 0) {
            lines[size_t(found)].text = std::string(key) + "=" + value;
        } else if (value) {
            // After the section's last non-empty line.
            size_t at = end;
            // Example: [A] at 0, "a=1" at 1, a blank line at 2, end 3. at falls from 3 to 2, so
            // the key goes in before the blank line. at never drops below header + 1, so a section
            // with only a header gets the key right under it.
            while (at > size_t(header) + 1 && trim(lines[at - 1].text).empty())
                --at;
            if (lines[at - 1].end.empty())
                lines[at - 1].end = eol;
            lines.insert(lines.begin() + long(at), {std::string(key) + "=" + value, eol});
        }
    }
    std::string out;
    for (const auto &l : lines)
        out += l.text + l.end;
    return WriteFileAtomically(path, out, 0600);
}

} // namespace platform
