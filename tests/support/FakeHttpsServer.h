// A loopback HTTPS server for tests, with certificates made at run time.
//
// TestCertificates writes a CA, a server certificate for 127.0.0.1 and
// "localhost" signed by it, and the server's key into a folder. The server
// listens on 127.0.0.1 (a free port), takes one connection at a time on its
// own thread, records each request (method, target, header lines in order,
// body bytes) and answers as told by its Reply. Every method is thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct TestCertificates
{
    std::string caFile;   // PEM certificate of the CA
    std::string certFile; // PEM certificate of the server
    std::string keyFile;  // PEM key of the server
    // Makes a fresh CA and server certificate in `folder`, with file names
    // starting with `prefix`. Throws std::runtime_error on failure.
    static TestCertificates make(const std::string &folder, const std::string &prefix = "fake");
};

class FakeHttpsServer
{
public:
    struct Reply
    {
        enum Mode {
            Answer,       // read the whole request, wait delayMs, answer
            StopReading,  // read `afterBytes` body bytes, then read nothing more and never answer
            CloseMidBody, // read `afterBytes` body bytes, then close the connection
            NoAnswer,     // read the whole request and never answer
        };
        Mode mode = Answer;
        int status = 200;
        std::string body;
        int delayMs = 0;
        size_t afterBytes = 0;

        static Reply answer(int status, std::string body = {}, int delayMs = 0)
        {
            Reply r;
            r.status = status;
            r.body = std::move(body);
            r.delayMs = delayMs;
            return r;
        }
        static Reply partial(Mode mode, size_t afterBytes = 0)
        {
            Reply r;
            r.mode = mode;
            r.afterBytes = afterBytes;
            return r;
        }
    };
    struct Request
    {
        std::string method;
        std::string target;
        std::vector<std::string> headerLines; // as sent, without line ends
        std::string body;
        bool complete = false; // the whole body (Content-Length) arrived
        // The value of the first header of that name (any case), or empty.
        std::string header(const std::string &name) const;
    };

    explicit FakeHttpsServer(const TestCertificates &certs);
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer &) = delete;
    FakeHttpsServer &operator=(const FakeHttpsServer &) = delete;

    int port() const { return m_port; }
    // "https://127.0.0.1:PORT" + path
    std::string url(const std::string &path = {}) const;
    void setReply(const Reply &reply);
    // The answer to requests for one target (path and query), ahead of setReply's.
    void setReplyFor(const std::string &target, const Reply &reply);
    std::vector<Request> requests() const;
    // Connections accepted so far (TLS handshakes that failed count too).
    int connections() const { return m_connections; }
    // Body bytes of the current or last request read so far.
    size_t bodyBytesRead() const { return m_bodyBytes; }

private:
    void serve();
    void handle(int fd);

    void *m_ctx = nullptr; // SSL_CTX
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connFd{-1};
    std::atomic<int> m_connections{0};
    std::atomic<size_t> m_bodyBytes{0};
    mutable std::mutex m_mutex; // guards m_reply, m_targetReplies and m_requests
    Reply m_reply;
    std::map<std::string, Reply> m_targetReplies;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

// Decodes application/x-www-form-urlencoded text ("+" is a blank).
std::string FormDecode(const std::string &text);
// The value of `key` in a form body, decoded; empty when missing.
std::string FormField(const std::string &form, const std::string &key);

} // namespace testsupport
