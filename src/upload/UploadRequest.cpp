/*
 * Builds the parts of one upload request: the clip's kind from its extension, the header lines,
 * and the multipart head and tail placed around the streamed copy. It also makes a random
 * boundary, which BoundaryAbsentFrom checks against the copy's bytes before use. Only NewBoundary
 * and BoundaryAbsentFrom call the system; the other functions only build strings.
 */
#include "upload/UploadRequest.h"

#include "platform/SafeFile.h"
#include "platform/XmlText.h"

#include "upload/ServiceSettings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload {
namespace {

std::string lowerExtension(const std::string &path)
{
    // Only '/' counts as a separator, so "/v/Trip.MP4" gives the name "Trip.MP4".
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // A name with no dot, or a dot-file such as ".mov", has no extension.
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    // Only ASCII letters are lowered, so "Trip.MP4" yields ".mp4".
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
        // '%' is escaped too, so a literal percent cannot be read as an escape: "50% off" becomes
        // "50%25 off", and the blank stays.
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

std::string BodyHead(ClipKind kind, const std::string &title, const std::string &b)
{
    // Lines end in LF only. Each part opens with "\n--" and the boundary, the same string
    // BoundaryAbsentFrom searches for, and the copy's bytes follow the empty line after the
    // encoding header.
    return "\n--" + b + "\nContent-Type: application/atom+xml; charset=UTF-8\n\n" + AtomEntry(title) + "\n--" + b +
           "\nContent-Type: " + ContentTypeOf(kind) + "\nContent-Transfer-Encoding: binary\n\n";
}

std::string BodyTail(const std::string &boundary)
{
    // The closing delimiter adds "--" after the boundary.
    return "\n--" + boundary + "--\n\n";
}

std::optional<std::vector<std::string>> UploadHeaders(const std::string &token, const std::string &clientId,
                                                      const std::string &developerKey, const std::string &title,
                                                      const std::string &boundary)
{
    // An empty token gives nothing. clientId and developerKey are only checked for unsafe bytes
    // and may be empty here. The title needs no check because SlugEncode escapes it.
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
        "Content-Type: multipart/related; boundary=\"" + boundary + "\"",
    };
}

std::string NewBoundary()
{
    static const char hex[] = "0123456789abcdef";
    unsigned char random[16];
    // A failed or short getrandom falls back to random_device, and each draw is cut to one byte.
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        std::random_device device;
        for (auto &c : random)
            c = (unsigned char)device();
    }
    // The result is 7 + 32 = 39 characters.
    std::string out = "trivex-";
    for (unsigned char c : random) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

BoundaryCheck BoundaryAbsentFrom(const std::string &path, const std::string &boundary,
                                 const std::atomic<bool> &cancel)
{
    // O_NOFOLLOW makes a link at path fail to open, O_NONBLOCK keeps a FIFO from blocking the
    // open, and fstat then rejects anything that is not a regular file.
    platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return BoundaryCheck::Unreadable;
    const std::string delimiter = "\n--" + boundary;
    // The last bytes of a block are kept, so a delimiter across two blocks is seen.
    std::string window;
    std::vector<char> block(size_t(1) << 20);
    for (;;) {
        // Checked before each read of up to 1 MiB, so cancelling waits for at most one block.
        if (cancel)
            return BoundaryCheck::Cancelled;
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return BoundaryCheck::Unreadable;
        // End of file with no match, including an empty file, counts as Absent.
        if (n == 0)
            return BoundaryCheck::Absent;
        window.append(block.data(), size_t(n));
        if (window.find(delimiter) != std::string::npos)
            return BoundaryCheck::Present;
        // Keeps the last delimiter.size()-1 bytes, so a delimiter split across two blocks is found
        // after the next append while the window stays small. With a 39-character boundary the
        // delimiter is 42 bytes, so 41 bytes are kept.
        window.erase(0, window.size() - std::min(window.size(), delimiter.size() - 1));
    }
}

} // namespace upload
