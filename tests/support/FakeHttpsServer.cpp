/*
 * Generates throwaway TLS certificates and runs a loopback HTTPS server that records each request
 * and answers in a chosen way, plus helpers that decode form bodies. TestCertificates::make
 * creates a P-256 CA and a server certificate signed by it, then writes both as PEM files. The
 * server constructor loads those files into an SSL_CTX, binds to a kernel-chosen loopback port and
 * starts serve() on its own thread. serve() accepts one connection at a time and passes it to
 * handle(), which reads the head and body and stores the Request under m_mutex. It then acts on
 * the Reply picked for the target, or the default one. The destructor sets m_stop, wakes a blocked
 * connection and joins the thread before freeing the socket and the context.
 */
#include "FakeHttpsServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// One deleter with an overload per OpenSSL type, so each std::unique_ptr below frees its object
// with the matching *_free call.
struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
    void operator()(X509 *c) const { X509_free(c); }
    void operator()(SSL *s) const { SSL_free(s); }
};

void fail(const char *what)
{
    throw std::runtime_error(std::string("test certificates: ") + what);
}

// The issuer is passed into the context so that "keyid:always" can copy the issuer's subject key
// identifier. X509_add_ext stores its own copy, which is why the local extension is freed straight
// after adding it.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed: the issuer name is its own subject and it is
// signed with its own key. CA certificates get a hashed subject key identifier, and server
// certificates reference it through the authority key identifier, which is how a verifier links
// the pair.
std::unique_ptr<X509, KeyFree> makeCert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuerKey,
                                        bool ca, long serial)
{
    std::unique_ptr<X509, KeyFree> cert(X509_new());
    // Version value 2 means an X.509 v3 certificate, which is needed to carry the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago until one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509 *iss = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
    if (ca) {
        addExtension(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), iss, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), iss, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), iss, NID_authority_key_identifier, "keyid:always");
    }
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        fail("sign");
    return cert;
}

// A non-null cert writes the certificate; otherwise the key is written unencrypted. The file is
// closed before the result is checked, so it is closed even when the write fails.
void writePem(const std::string &path, X509 *cert, EVP_PKEY *key)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("write");
    bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok)
        fail("pem");
}

// Only ASCII A–Z is changed, which is enough for matching header names.
std::string lower(std::string s)
{
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

// The CA uses serial 1 and the server serial 2. Files are named after the prefix, so the default
// "fake" gives fake-ca.pem, fake-server.pem and fake-server.key in the folder.
TestCertificates TestCertificates::make(const std::string &folder, const std::string &prefix)
{
    std::unique_ptr<EVP_PKEY, KeyFree> caKey(EVP_EC_gen("P-256"));
    std::unique_ptr<EVP_PKEY, KeyFree> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        fail("key");
    auto ca = makeCert(caKey.get(), (prefix + " test CA").c_str(), nullptr, nullptr, true, 1);
    auto server = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false, 2);
    TestCertificates t;
    t.caFile = folder + "/" + prefix + "-ca.pem";
    t.certFile = folder + "/" + prefix + "-server.pem";
    t.keyFile = folder + "/" + prefix + "-server.key";
    writePem(t.caFile, ca.get(), nullptr);
    writePem(t.certFile, server.get(), nullptr);
    writePem(t.keyFile, nullptr, serverKey.get());
    return t;
}

// Compares lowercased prefixes and strips spaces only on the left. For example, with the line
// "content-length:  12" and the name "Content-Length", want is "content-length:" and the result is
// "12".
std::string FakeHttpsServer::Request::header(const std::string &name) const
{
    const std::string want = lower(name) + ":";
    for (const auto &line : headerLines)
        if (lower(line.substr(0, want.size())) == want) {
            std::string v = line.substr(want.size());
            while (!v.empty() && v.front() == ' ')
                v.erase(0, 1);
            return v;
        }
    return {};
}

FakeHttpsServer::FakeHttpsServer(const TestCertificates &certs)
{
    // Answers to a client that has gone must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, certs.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certs.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("fake server: certificate");
    m_ctx = ctx;
    // sin_port stays zero from the value-initialised address, so bind picks a free port and
    // getsockname reads it back into m_port.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listenFd, 8) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("fake server: listen");
    m_port = ntohs(a.sin_port);
    // The thread starts last, so serve() only sees a listening socket and a loaded context.
    m_thread = std::thread(&FakeHttpsServer::serve, this);
}

// shutdown on the live connection makes a blocked SSL_read or poll in handle() return, so the join
// cannot hang. The context is freed only after the join because the thread uses it.
FakeHttpsServer::~FakeHttpsServer()
{
    m_stop = true;
    int fd = m_connFd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    m_thread.join();
    ::close(m_listenFd);
    SSL_CTX_free(static_cast<SSL_CTX *>(m_ctx));
}

std::string FakeHttpsServer::url(const std::string &path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

void FakeHttpsServer::setReply(const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    m_reply = reply;
}

void FakeHttpsServer::setReplyFor(const std::string &target, const Reply &reply)
{
    std::lock_guard lock(m_mutex);
    // Matching is exact on the whole target, query included; a later call for the same target
    // replaces the earlier reply.
    m_targetReplies[target] = reply;
}

std::vector<FakeHttpsServer::Request> FakeHttpsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers can read it while the server thread appends.
    return m_requests;
}

void FakeHttpsServer::serve()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 50 ms poll timeout lets the loop notice m_stop without any connection arriving.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        // Published before handle() so the destructor can shut this socket down; reset to -1
        // before the close.
        m_connFd = fd;
        if (m_stop) // the destructor may have looked before m_connFd was set
            ::shutdown(fd, SHUT_RDWR);
        handle(fd);
        m_connFd = -1;
        ::close(fd);
    }
}

void FakeHttpsServer::handle(int fd)
{
    // A failed handshake returns early, yet it has already been counted in m_connections.
    std::unique_ptr<SSL, KeyFree> ssl(SSL_new(static_cast<SSL_CTX *>(m_ctx)));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1)
        return;
    // The head, up to the blank line.
    std::string data;
    size_t headEnd;
    char c;
    // Reads one byte at a time, so nothing past the blank line is consumed and the body begins
    // with the next read.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (SSL_read(ssl.get(), &c, 1) != 1)
            return;
        data += c;
    }
    Request req;
    size_t pos = 0;
    bool first = true;
    while (pos < headEnd) {
        size_t eol = data.find("\r\n", pos);
        std::string line = data.substr(pos, eol - pos);
        pos = eol + 2;
        if (first) {
            // The method runs up to the first space and the target lies between the first and last
            // spaces: "POST /up?x=1 HTTP/1.1" gives "POST" and "/up?x=1".
            size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
            req.method = line.substr(0, sp1);
            req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            first = false;
        } else {
            req.headerLines.push_back(line);
        }
    }
    const std::string lengthText = req.header("Content-Length");
    const size_t length = lengthText.empty() ? 0 : size_t(std::stoull(lengthText));
    m_bodyBytes = 0;
    size_t index;
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targetReplies.find(req.target);
        reply = it != m_targetReplies.end() ? it->second : m_reply;
        // The request is stored before its body is read, so requests() shows it even while the
        // body stalls; index lets keep() update this entry later.
        m_requests.push_back(req);
        index = m_requests.size() - 1;
    }
    auto keep = [&](const std::string &body, bool complete) {
        std::lock_guard lock(m_mutex);
        m_requests[index].body = body;
        m_requests[index].complete = complete;
    };

    const bool partial = reply.mode == Reply::StopReading || reply.mode == Reply::CloseMidBody;
    // For partial modes the read stops at afterBytes: with a Content-Length of 1000 and afterBytes
    // 300, 300 bytes are read and complete is false.
    const size_t want = partial ? std::min(length, reply.afterBytes) : length;
    std::string body;
    char buf[16384];
    while (body.size() < want) {
        int r = SSL_read(ssl.get(), buf, int(std::min(want - body.size(), sizeof buf)));
        if (r <= 0)
            break;
        body.append(buf, size_t(r));
        // Updated after each chunk, so bodyBytesRead() can follow progress from the test thread.
        m_bodyBytes = body.size();
    }
    keep(body, body.size() == length);
    if (reply.mode == Reply::CloseMidBody)
        return;
    if (reply.mode == Reply::StopReading || reply.mode == Reply::NoAnswer) {
        // Hold the connection, reading nothing, until the client gives up.
        while (!m_stop) {
            pollfd p{fd, POLLRDHUP, 0};
            // POLLRDHUP asks only for the peer closing, so unread data waiting on the socket does
            // not end the wait.
            if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                break;
        }
        return;
    }
    // Sleeps in 10 ms steps that check m_stop, rounding up: a delayMs of 25 sleeps 30 ms.
    for (int waited = 0; waited < reply.delayMs && !m_stop; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Content-Length together with "Connection: close" lets the client read exactly the body and
    // then expect the close.
    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nContent-Length: " +
                         std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    SSL_write(ssl.get(), answer.data(), int(answer.size()));
    SSL_shutdown(ssl.get());
}

// "%41" becomes 'A'. A '%' without two following characters is copied as it stands, and std::stoi
// throws when the first of the two is not a hex digit.
std::string FormDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Pairs are split on '&' and a pair without '=' is skipped. With "a=1&b=x%20y" and the key "b" the
// result is "x y"; an empty form makes one pass over an empty pair and returns empty.
std::string FormField(const std::string &form, const std::string &key)
{
    size_t pos = 0;
    while (pos <= form.size()) {
        size_t amp = form.find('&', pos);
        if (amp == std::string::npos)
            amp = form.size();
        std::string pair = form.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == key)
            return FormDecode(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return {};
}

} // namespace testsupport
