#include "upload/UploadRequest.h"

#include "platform/SafeFile.h"
#include "platform/XmlText.h"

#include "upload/ServiceSettings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload {
namespace {

std::string lowerExtension(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    for (auto &c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

} // namespace

std::optional<ClipKind> ClipKindOf(const std::string &clipPath)
{
    const std::string ext = lowerExtension(clipPath);
    if (ext == ".mov" || ext == ".mp4")
        return ClipKind::QuickTime;
    if (ext == ".avi")
        return ClipKind::Avi;
    return std::nullopt;
}

const char *PreparedCopyName(ClipKind kind)
{
    return kind == ClipKind::Avi ? "temp.avi" : "temp.mov";
}

const char *ContentTypeOf(ClipKind kind)
{
    return kind == ClipKind::Avi ? "video/avi" : "video/quicktime";
}

std::string SlugEncode(const std::string &title)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : title) {
        if (c < 0x20 || c > 0x7e || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string XmlEscape(const std::string &text)
{
    // A title's control characters become blanks.
    return platform::XmlEscape(text, ' ');
}

std::string AtomEntry(const std::string &title)
{
    return "<?xml version=\"1.0\"?>\n"
           "<entry xmlns=\"http://www.w3.org/2005/Atom\"\n"
           "  xmlns:media=\"http://search.yahoo.com/mrss/\"\n"
           "  xmlns:yt=\"http://gdata.youtube.com/schemas/2007\">\n"
           "  <media:group>\n"
           "    <media:title type=\"plain\">" +
           XmlEscape(title) +
           "</media:title>\n"
           "    <media:description type=\"plain\">\n" +
           kDescription +
           "\n"
           "    </media:description>\n"
           "    <media:category\n"
           "      scheme=\"http://gdata.youtube.com/schemas/2007/categories.cat\">Travel\n"
           "    </media:category>\n"
           "    <media:keywords>car , video</media:keywords>\n"
           "  </media:group>\n"
           "</entry>\n";
}

std::string BodyHead(ClipKind kind, const std::string &title)
{
    const std::string b = kBoundary;
    return "\n--" + b + "\nContent-Type: application/atom+xml; charset=UTF-8\n\n" + AtomEntry(title) + "\n--" + b +
           "\nContent-Type: " + ContentTypeOf(kind) + "\nContent-Transfer-Encoding: binary\n\n";
}

std::string BodyTail()
{
    return std::string("\n--") + kBoundary + "--\n\n";
}

std::optional<std::vector<std::string>> UploadHeaders(const std::string &token, const std::string &clientId,
                                                      const std::string &developerKey, const std::string &title)
{
    if (token.empty() || !IsSafeHeaderValue(token) || !IsSafeHeaderValue(clientId) ||
        !IsSafeHeaderValue(developerKey))
        return std::nullopt;
    return std::vector<std::string>{
        "Expect:",
        "Authorization: GoogleLogin auth=" + token,
        "GData-Version: 2",
        "X-GData-Client: " + clientId,
        "X-GData-Key: key=" + developerKey,
        "Slug: " + SlugEncode(title),
        std::string("Content-Type: multipart/related; boundary=\"") + kBoundary + "\"",
    };
}

bool WriteBodyFile(const std::string &bodyPath, ClipKind kind, const std::string &title,
                   const std::string &copyPath, uint64_t &bodySize, std::string &error)
{
    bodySize = 0;
    platform::UniqueFd in(::open(copyPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the prepared copy cannot be read";
        return false;
    }
    platform::UniqueFd out(::open(bodyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        error = std::string("the request body cannot be created: ") + std::strerror(errno);
        return false;
    }
    const std::string head = BodyHead(kind, title);
    const std::string tail = BodyTail();
    uint64_t copied = 0;
    bool ok = platform::WriteAll(out.get(), head);
    char buf[1 << 16];
    while (ok) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ok = platform::WriteAll(out.get(), std::string_view(buf, size_t(n)));
        copied += uint64_t(n);
    }
    ok = ok && copied == uint64_t(st.st_size) && platform::WriteAll(out.get(), tail);
    ok = ok && ::fsync(out.get()) == 0;
    struct stat written
    {
    };
    const uint64_t expected = head.size() + copied + tail.size();
    ok = ok && ::fstat(out.get(), &written) == 0 && uint64_t(written.st_size) == expected;
    if (!ok) {
        error = "the request body could not be written whole";
        return false;
    }
    bodySize = expected;
    return true;
}

} // namespace upload
