/*
 * Builds the manifest that travels with an exported video. ReadFileFacts streams one file through
 * OpenSSL's SHA-256 and fills a FileFacts with its path, byte count, modification time and hex
 * digest. FormatManifest turns a ManifestContent, whose source and output lists hold such facts,
 * into indented JSON through Qt. The facts have to be read before formatting, and the JSON records
 * only each file's base name, never its folder.
 */
#include "export/Manifest.h"

#include "platform/SafeFile.h"
#include "telemetry/TrackExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exporter {

namespace {

struct DigestFree
{
    // Lets unique_ptr free the digest context on every return path of ReadFileFacts.
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string BaseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QJsonObject FactsObject(const FileFacts &f)
{
    QJsonObject o;
    o["name"] = Q(BaseName(f.path));
    o["role"] = Q(f.role);
    o["size"] = static_cast<qint64>(f.size);
    // mtime is kept in whole seconds, while FormatUtc is given milliseconds elsewhere here, hence
    // the factor of 1000.
    o["modified_utc"] = Q(telemetry::FormatUtc(f.mtime * 1000));
    o["sha256"] = Q(f.sha256);
    return o;
}

} // namespace

bool ReadFileFacts(const std::string &path, FileFacts *facts, std::string *error,
                   const std::function<bool()> &cancelled)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        *error = "SHA-256 is not available";
        return false;
    }
    // One 1 MiB heap block; cancellation is checked once per block, so at most one more block is
    // read after it is asked for.
    std::vector<unsigned char> block(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        if (cancelled && cancelled()) {
            *error = "cancelled";
            return false;
        }
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n));
        // The size is the count of bytes actually hashed rather than st_size, so size and digest
        // describe the same bytes.
        total += static_cast<std::uint64_t>(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    // Facts are written only here, after every read succeeded; a failing call leaves them
    // untouched.
    facts->sha256.clear();
    // Each byte becomes two digits, high nibble first: 0xA3 gives "a3", so SHA-256's 32 bytes give
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        facts->sha256 += kHex[digest[i] >> 4];
        facts->sha256 += kHex[digest[i] & 15];
    }
    facts->path = path;
    facts->size = total;
    facts->mtime = st.st_mtim.tv_sec;
    return true;
}

std::string FormatManifest(const ManifestContent &c)
{
    QJsonObject root;
    root["program"] = Q(c.program);
    root["version"] = Q(c.version);
    QJsonObject span;
    span["from_seconds"] = c.from;
    span["to_seconds"] = c.to;
    span["start_utc"] = Q(telemetry::FormatUtc(c.startUtcMillis));
    span["end_utc"] = Q(telemetry::FormatUtc(c.endUtcMillis));
    span["time_source"] = c.timeFromGps ? "gps" : "file times";
    root["span"] = span;
    root["layout"] = Q(c.layout);
    QJsonArray overlays;
    // Empty entries are dropped: "a,,b" gives ["a","b"], and an empty list gives an empty array.
    for (const QString &o : Q(c.overlays).split(',', Qt::SkipEmptyParts))
        overlays.append(o);
    root["overlays"] = overlays;
    root["time_zone"] = Q(c.timeZone);
    root["quality"] = Q(c.quality);
    QJsonArray sources, outputs, notes;
    for (const FileFacts &f : c.sources)
        sources.append(FactsObject(f));
    for (const FileFacts &f : c.outputs)
        outputs.append(FactsObject(f));
    for (const std::string &n : c.notes)
        notes.append(Q(n));
    root["sources"] = sources;
    root["outputs"] = outputs;
    root["notes"] = notes;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace exporter
