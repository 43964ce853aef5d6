// The upload request of the video-sharing service: which copy a clip is sent
// as, the header lines, and the multipart/related body (an Atom entry with
// the title, then the copy's bytes). Plain functions, no I/O except
// WriteBodyFile.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace upload {

enum class ClipKind { QuickTime, Avi };

inline constexpr const char *kDescription = "CarVideo in youtube";

// By the file name's extension, in any case: ".mov" and ".mp4" go as
// QuickTime, ".avi" as AVI; anything else cannot be sent.
std::optional<ClipKind> ClipKindOf(const std::string &clipPath);
// "temp.mov" or "temp.avi": the prepared copy's name in the working folder.
const char *PreparedCopyName(ClipKind kind);
const char *ContentTypeOf(ClipKind kind); // "video/quicktime" or "video/avi"

// The title for the "Slug" header: control bytes, bytes above 0x7e and "%"
// as "%XX", so no title can end or add a header line.
std::string SlugEncode(const std::string &title);
// Text for XML content and attribute values.
std::string XmlEscape(const std::string &text);

std::string AtomEntry(const std::string &title);
// Everything before the copy's bytes, and everything after them; the copy is
// streamed between the two, never written out a second time.
std::string BodyHead(ClipKind kind, const std::string &title, const std::string &boundary);
std::string BodyTail(const std::string &boundary);

// A fresh boundary for one upload: "trivex-" and 32 random hexadecimal digits.
std::string NewBoundary();

enum class BoundaryCheck { Absent, Present, Unreadable, Cancelled };
// Whether the line that opens a part ("\n--" + boundary) occurs in the file
// at `path` (a regular file, not read through a link). Reads it once in
// blocks, looking at `cancel` between blocks.
BoundaryCheck BoundaryAbsentFrom(const std::string &path, const std::string &boundary,
                                 const std::atomic<bool> &cancel);

// Header lines in the order the service expects (Content-Length is added by
// the transfer). Nothing when a value could break a header line.
std::optional<std::vector<std::string>> UploadHeaders(const std::string &token, const std::string &clientId,
                                                      const std::string &developerKey, const std::string &title,
                                                      const std::string &boundary);

} // namespace upload
