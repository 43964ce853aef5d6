#include "upload/HttpsPost.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

namespace upload {
namespace {

struct CurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};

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

struct Transfer
{
    const HttpsRequest *request;
    FILE *file = nullptr;
    size_t memoryOffset = 0;
    uint64_t remaining = 0;
    std::string body;
    bool aborted = false;
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    size_t want = size * count;
    if (want > t->remaining)
        want = size_t(t->remaining);
    size_t got;
    if (t->file) {
        got = std::fread(buffer, 1, want, t->file);
        if (got < want)
            return CURL_READFUNC_ABORT; // the file shrank: never post a short body
    } else {
        got = t->request->body.copy(buffer, want, t->memoryOffset);
        t->memoryOffset += got;
    }
    t->remaining -= got;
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
    std::unique_ptr<FILE, FileCloser> file;
    if (!request.bodyFile.empty()) {
        file.reset(std::fopen(request.bodyFile.c_str(), "rbe"));
        if (!file) {
            result.error = "the request body cannot be read";
            return result;
        }
        t.file = file.get();
        t.remaining = request.bodySize;
    } else {
        t.remaining = request.body.size();
    }
    const uint64_t total = t.remaining;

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
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressOf);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(c);
    result.aborted = t.aborted;
    result.body = std::move(t.body);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // A status that came with a broken transfer is no answer to trust.
        result.error = curl_easy_strerror(code);
        result.status = 0;
        return result;
    }
    result.status = status;
    return result;
}

} // namespace upload
