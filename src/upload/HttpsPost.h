// One HTTPS POST through libcurl, for the sign-in and the upload.
//
// Only https is spoken (no redirects followed, no other protocol), the peer's
// certificate and host name are always checked (against `caFile` when given,
// else the system's CAs), and every request has a connect time limit and
// either a total time limit or a low-speed limit. Runs on the calling thread;
// `progress` is called on it too, at least once a second while the transfer
// runs, and returning false from it aborts the transfer. The first request
// sets SIGPIPE to be ignored for the whole process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace upload {

struct HttpsRequest
{
    std::string url;
    std::vector<std::string> headers; // "Name: value" lines, sent in this order
    // The body: `body`, then, when `bodyFile` is set, that file's first
    // `bodyFileSize` bytes (read as the transfer goes; a regular file, not
    // opened through a link), then `bodyTail`.
    std::string body;
    std::string bodyFile;
    uint64_t bodyFileSize = 0;
    std::string bodyTail;
    std::string caFile;
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000; // 0: no total limit (long uploads), see lowSpeedSeconds
    long lowSpeedSeconds = 0;    // >0: abort when under 1 byte/s for this long
    // Bytes sent so far and bytes to send; false aborts.
    std::function<bool(uint64_t sent, uint64_t total)> progress;
};

struct HttpsResult
{
    long status = 0;    // HTTP status, 0 when no answer arrived
    std::string body;   // the answer's body
    std::string error;  // transport error text, empty when an answer arrived
    bool aborted = false; // stopped by the progress callback
};

HttpsResult HttpsPost(const HttpsRequest &request);

} // namespace upload
