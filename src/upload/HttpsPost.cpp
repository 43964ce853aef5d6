/*
 * Sends one POST with libcurl, streaming a body made of an in-memory head, an optional span of a
 * file and an in-memory tail. HttpsPost opens and checks the file and builds the header list. It
 * then points libcurl's read, write and progress callbacks at one Transfer on its stack, which
 * holds the read position, the collected answer and the abort flag. The result carries a status
 * only when curl_easy_perform succeeded.
 */
#include "upload/HttpsPost.h"

#include <curl/curl.h>

#include "platform/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace upload {
namespace {

struct CurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Runs once per process, on whichever thread sends the first request.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // TLS writes to a peer that has gone would raise SIGPIPE and end the
        // program; with NOSIGNAL set libcurl does not guard against it itself.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

// State shared by the three callbacks for one transfer; it lives on HttpsPost's stack for the
// whole curl_easy_perform call.
struct Transfer
{
    const HttpsRequest *request;
    int fd = -1;
    int part = 0; // 0: request->body, 1: the file, 2: request->bodyTail
    uint64_t offset = 0; // within the part
    std::string body;
    bool aborted = false;
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const HttpsRequest &r = *t->request;
    const size_t want = size * count;
    size_t got = 0;
    // Fills the buffer across parts: with a 10-byte body and a 16 KiB buffer, part 0 copies 10
    // bytes and the same call goes on into the file.
    while (got < want && t->part < 3) {
        // Without a file, fd is -1 and neither branch runs, so the increment below skips part 1.
        if (t->part == 1 && t->fd >= 0) {
            const uint64_t left = r.bodyFileSize - t->offset;
            const size_t chunk = size_t(std::min<uint64_t>(left, want - got));
            ssize_t n = chunk ? ::read(t->fd, buffer + got, chunk) : 0;
            // An interrupted read is retried with nothing consumed.
            if (n < 0 && errno == EINTR)
                continue;
            if (chunk && n <= 0)
                return CURL_READFUNC_ABORT; // the file shrank: never post a short body
            got += size_t(n);
            t->offset += uint64_t(n);
            // The part advances only once exactly bodyFileSize bytes were read, never more,
            // because chunk is capped by what is left.
            if (t->offset < r.bodyFileSize)
                continue;
        } else if (t->part != 1) {
            const std::string &text = t->part == 0 ? r.body : r.bodyTail;
            const size_t n = text.copy(buffer + got, want - got, size_t(t->offset));
            got += n;
            t->offset += n;
            if (t->offset < text.size())
                continue;
        }
        ++t->part;
        t->offset = 0;
    }
    return got;
}

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    // Answers here are short texts; a flood is cut off.
    if (t->body.size() + size * count > (1u << 20))
        return 0;
    t->body.append(data, size * count);
    return size * count;
}

int progressOf(void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    auto *t = static_cast<Transfer *>(user);
    // A nonzero return makes libcurl abort with a callback error; aborted tells the caller that
    // the progress hook stopped it, not the network.
    if (t->request->progress && !t->request->progress(uint64_t(ulnow), uint64_t(ultotal))) {
        t->aborted = true;
        return 1;
    }
    return 0;
}

} // namespace

HttpsResult HttpsPost(const HttpsRequest &request)
{
    globalInit();
    HttpsResult result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = "libcurl could not start";
        return result;
    }
    Transfer t;
    t.request = &request;
    const platform::UniqueFd file(
        request.bodyFile.empty() ? -1
                                 : ::open(request.bodyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    uint64_t total = request.body.size() + request.bodyTail.size();
    if (!request.bodyFile.empty()) {
        struct stat st
        {
        };
        // The file may be longer than bodyFileSize, and then only that many bytes are sent; a
        // shorter file fails before anything goes out.
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            uint64_t(st.st_size) < request.bodyFileSize) {
            result.error = "the request body cannot be read";
            return result;
        }
        t.fd = file.get();
        total += request.bodyFileSize;
    }

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const auto &h : request.headers) {
        curl_slist *next = curl_slist_append(headers.get(), h.c_str());
        if (!next) {
            result.error = "out of memory";
            return result;
        }
        (void)headers.release();
        headers.reset(next);
    }

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    if (request.lowSpeedSeconds > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    }
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The exact length is announced up front, which is why readBody aborts rather than send fewer
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressOf);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // The list must stay alive until curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(c);
    result.aborted = t.aborted;
    result.body = std::move(t.body);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // A status that came with a broken transfer is no answer to trust.
        result.error = curl_easy_strerror(code);
        // Any status read after a failed transfer is dropped, so callers see 0 together with the
        // error text.
        result.status = 0;
        return result;
    }
    result.status = status;
    return result;
}

} // namespace upload
