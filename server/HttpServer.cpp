#include "HttpServer.h"

#include "HttpParser.h"
#include "Log.h"
#include "Service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace korvila::server {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

const char* const jsonType = "application/json; charset=utf-8";
// How long a closed-for-writing connection is drained before it is dropped, so that a client
// still sending a refused body reads the answer instead of a reset.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t readChunk = 64 * 1024;

std::string codeBody(std::string_view code)
{
    return std::string("{\"code\":\"") + std::string(code) + "\"}";
}

const char* reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// The address in the form peers are compared in (as inet_ntop writes it), or "" when `text`
// is not a numeric address.
std::string canonicalAddress(const std::string& text)
{
    unsigned char buf[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, text.c_str(), buf) == 1)
        return ::inet_ntop(AF_INET, buf, out, sizeof out);
    if (::inet_pton(AF_INET6, text.c_str(), buf) == 1)
        return ::inet_ntop(AF_INET6, buf, out, sizeof out);
    return "";
}

std::string peerAddress(const sockaddr_storage& addr)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        // An IPv4 client of a dual-stack socket counts as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&a6))
            ::inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    }
    return text;
}

} // namespace

std::string connectionCapKey(const std::string& peer)
{
    in6_addr a6{};
    if (peer.find(':') == std::string::npos || ::inet_pton(AF_INET6, peer.c_str(), &a6) != 1)
        return peer;
    std::memset(&a6.s6_addr[8], 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    return std::string(text) + "/64";
}

namespace {

std::string loggablePath(std::string_view path)
{
    std::string out(path.substr(0, 200));
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out.empty() ? "-" : out;
}

} // namespace

struct HttpServer::Loop
{
    enum class State
    {
        Handshake, // TLS handshake
        Head,      // reading a request head
        Authorize, // a worker checks the token before a large body is read
        Body,      // reading the body
        Handle,    // a worker runs the service
        Write,     // writing the answer
        Linger,    // answer written, write side closed, draining until the client closes
    };

    struct Conn
    {
        std::uint64_t id = 0;
        int fd = -1;
        SSL* ssl = nullptr;
        std::string peer;
        std::string capKey;      // what the per-address cap counts
        bool perAddress = false; // counted against the per-address cap
        State state = State::Head;
        TimePoint deadline;
        bool dead = false;
        bool eof = false; // the client sent its end of stream

        // Request being read.
        std::string in;
        bool idle = false; // waiting for the first byte of a kept-alive request
        TimePoint started;
        http::HeadReader headReader;
        http::Head head;
        http::Framing framing;
        std::size_t limit = 0;
        http::BodyReader bodyReader;
        TimePoint phaseStart;
        std::size_t phaseBytes = 0;

        // Answer being written.
        std::string out;
        std::size_t written = 0;
        bool closeAfter = false;
        bool responding = false; // `out` holds the answer (not only "100 Continue")

        // TLS asks for the other direction.
        bool readWantsWrite = false;
        bool writeWantsRead = false;
        std::uint32_t interest = 0;

        ~Conn()
        {
            if (ssl)
                SSL_free(ssl);
            if (fd >= 0)
                ::close(fd);
        }
    };

    struct Job
    {
        std::uint64_t conn;
        bool authorizeOnly;
        std::string method, path, body, authorization, client;
    };
    struct Done
    {
        std::uint64_t conn;
        std::optional<Reply> reply; // for an authorization: nothing when the body may be read
    };

    Loop(Service& service, const HttpOptions& options) : service(service), o(options)
    {
        if (!o.trustedProxy.empty())
            o.trustedProxy = canonicalAddress(o.trustedProxy);
    }
    ~Loop()
    {
        conns.clear();
        if (listenFd >= 0)
            ::close(listenFd);
        if (epollFd >= 0)
            ::close(epollFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (ctx)
            SSL_CTX_free(ctx);
    }

    Service& service;
    HttpOptions o;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    std::unordered_map<std::uint64_t, Conn*> byId;
    std::unordered_map<std::string, int> perAddress;
    std::uint64_t nextId = 1;
    bool acceptPaused = false;
    std::size_t refusedConnections = 0;
    TimePoint lastRefusalLog;
    TimePoint now = SteadyClock::now();

    std::mutex mutex;
    std::condition_variable wakeWorkers;
    std::deque<Job> jobs;
    std::vector<Done> done;
    bool workersStop = false;
    std::vector<std::thread> workers;

    // --- set-up -------------------------------------------------------------------------------

    void loadTls()
    {
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx)
            throw std::runtime_error("cannot create the TLS context");
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(ctx, o.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, o.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            throw std::runtime_error("cannot load the TLS certificate or key");
        }
    }

    // Every connection needs a descriptor: raise the soft limit as far as the hard one allows,
    // and lower the connection cap if even that is short.
    void fitDescriptorLimit()
    {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
            return;
        rlim_t wanted = static_cast<rlim_t>(o.maxConnections) + 64;
        if (lim.rlim_cur < wanted) {
            lim.rlim_cur = std::min(wanted, lim.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &lim);
            ::getrlimit(RLIMIT_NOFILE, &lim);
        }
        if (lim.rlim_cur < wanted) {
            o.maxConnections = std::max(16, static_cast<int>(lim.rlim_cur) - 64);
            log::warning("http", "descriptor limit " + std::to_string(lim.rlim_cur) + " allows " +
                                     std::to_string(o.maxConnections) + " connections");
        }
    }

    int bind()
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        auto port = std::to_string(o.port);
        if (::getaddrinfo(o.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("cannot listen on " + o.host + ": unknown address");
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, ::freeaddrinfo);
        int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("cannot create a socket");
        // SO_REUSEADDR only: SO_REUSEPORT would let a second server bind the same port and
        // silently take part of the connections.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot listen on " + o.host + ":" + port);
        }
        listenFd = fd;
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    }

    // --- workers ------------------------------------------------------------------------------

    void startWorkers()
    {
        for (int i = 0; i < std::max(1, o.threads); ++i)
            workers.emplace_back([this] { work(); });
    }

    void stopWorkers()
    {
        {
            std::lock_guard lock(mutex);
            workersStop = true;
        }
        wakeWorkers.notify_all();
        for (auto& t : workers)
            t.join();
        workers.clear();
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wakeWorkers.wait(lock, [this] { return workersStop || !jobs.empty(); });
                if (workersStop)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Done result{job.conn, std::nullopt};
            try {
                if (job.authorizeOnly)
                    result.reply = service.refuseBody(job.path, job.authorization);
                else
                    result.reply =
                        service.handle(job.method, job.path, job.body, job.authorization, job.client);
            } catch (...) {
                // The service turns its own failures into answers; anything reaching here (out of
                // memory, say) still gets an answer so the connection does not hang.
                log::error("http", "request failed in the service");
                result.reply = Reply{500, codeBody("INTERNAL_ERROR")};
            }
            {
                std::lock_guard lock(mutex);
                done.push_back(std::move(result));
            }
            wake();
        }
    }

    void submit(Conn& c, bool authorizeOnly)
    {
        Job job{c.id, authorizeOnly, c.head.method, c.head.path, {}, {}, clientAddress(c)};
        if (auto auth = c.head.find("authorization"))
            job.authorization = *auth;
        auto body = c.bodyReader.takeBody();
        if (!authorizeOnly)
            job.body = std::move(body);
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wakeWorkers.notify_one();
    }

    void wake()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    // The address rate limits count against: the peer, or behind the trusted proxy the address
    // the proxy appended to X-Forwarded-For.
    std::string clientAddress(const Conn& c) const
    {
        if (o.trustedProxy.empty() || c.peer != o.trustedProxy)
            return c.peer;
        const std::string* forwarded = nullptr;
        for (const auto& [name, value] : c.head.headers)
            if (name == "x-forwarded-for")
                forwarded = &value; // the last field is the one the proxy wrote
        if (!forwarded)
            return c.peer;
        auto comma = forwarded->rfind(',');
        auto last = canonicalAddress(std::string(http::trimSpaces(
            std::string_view(*forwarded).substr(comma == std::string::npos ? 0 : comma + 1))));
        return last.empty() ? c.peer : last;
    }

    // --- the loop -----------------------------------------------------------------------------

    void run()
    {
        // Writes to a socket the client closed must fail with EPIPE, not kill the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
        ev.data.fd = wakeFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);
        startWorkers();

        std::vector<epoll_event> events(256);
        auto lastSweep = SteadyClock::now();
        while (!stopping) {
            int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), 200);
            now = SteadyClock::now();
            for (int i = 0; i < n && !stopping; ++i) {
                int fd = events[i].data.fd;
                if (fd == listenFd) {
                    acceptAll();
                } else if (fd == wakeFd) {
                    std::uint64_t count;
                    [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
                    finishJobs();
                } else if (auto it = conns.find(fd); it != conns.end()) {
                    auto& c = *it->second;
                    // Hung up or failed: no answer can reach the client any more.
                    if (events[i].events & (EPOLLERR | EPOLLHUP))
                        c.dead = true;
                    else
                        pump(c);
                    settle(c);
                }
            }
            if (now - lastSweep >= std::chrono::milliseconds(200)) {
                lastSweep = now;
                sweep();
            }
        }
        conns.clear();
        byId.clear();
        stopWorkers();
    }

    // Takes what the backlog holds, at most a batch at a time so the open connections keep
    // their turn during a connection flood.
    void acceptAll()
    {
        for (int batch = 0; batch < 256; ++batch) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd =
                ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE) {
                    // The backlog stays readable: stop watching it until the next sweep rather
                    // than spin.
                    log::error("http", "out of descriptors");
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    acceptPaused = true;
                }
                return;
            }
            auto peer = peerAddress(addr);
            auto key = connectionCapKey(peer);
            bool capped = o.trustedProxy.empty() || peer != o.trustedProxy;
            if (static_cast<int>(conns.size()) >= o.maxConnections ||
                (capped && perAddress[key] >= o.maxConnectionsPerAddress)) {
                if (capped && perAddress[key] == 0)
                    perAddress.erase(key);
                ::close(fd);
                noteRefusal();
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Conn>();
            c->id = nextId++;
            c->fd = fd;
            c->peer = std::move(peer);
            c->capKey = std::move(key);
            c->perAddress = capped;
            if (capped)
                ++perAddress[c->capKey];
            c->started = now;
            c->deadline = now + std::chrono::seconds(o.headerTimeoutSeconds);
            if (ctx) {
                c->ssl = SSL_new(ctx);
                if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
                    release(*c);
                    continue;
                }
                SSL_set_accept_state(c->ssl);
                c->state = State::Handshake;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            c->interest = EPOLLIN;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
            byId[c->id] = c.get();
            conns[fd] = std::move(c);
        }
    }

    // Connections refused by a cap are counted, not logged one by one (a flood would flood the
    // log too); the count goes out at most once a minute.
    void noteRefusal()
    {
        ++refusedConnections;
        if (now - lastRefusalLog >= std::chrono::minutes(1)) {
            log::warning("http", std::to_string(refusedConnections) +
                                     " connection(s) refused by the connection caps");
            refusedConnections = 0;
            lastRefusalLog = now;
        }
    }

    void release(Conn& c)
    {
        if (c.perAddress) {
            auto it = perAddress.find(c.capKey);
            if (it != perAddress.end() && --it->second <= 0)
                perAddress.erase(it);
            c.perAddress = false;
        }
    }

    // Drops a dead connection, or brings its epoll interest up to date.
    void settle(Conn& c)
    {
        if (c.dead) {
            release(c);
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
            byId.erase(c.id);
            conns.erase(c.fd); // destroys c
            return;
        }
        std::uint32_t want = 0;
        if (wantsRead(c) || c.writeWantsRead || c.state == State::Handshake)
            want |= EPOLLIN;
        if (c.written < c.out.size() || c.readWantsWrite)
            want |= EPOLLOUT;
        if (want != c.interest) {
            epoll_event ev{};
            ev.events = want;
            ev.data.fd = c.fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
            c.interest = want;
        }
    }

    void sweep()
    {
        if (acceptPaused) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
            acceptPaused = false;
        }
        std::vector<Conn*> late;
        for (auto& [fd, c] : conns)
            if (c->state != State::Handle && c->state != State::Authorize && now >= c->deadline)
                late.push_back(c.get());
        for (auto* c : late) {
            c->dead = true;
            settle(*c);
        }
    }

    void finishJobs()
    {
        std::vector<Done> ready;
        {
            std::lock_guard lock(mutex);
            ready.swap(done);
        }
        for (auto& d : ready) {
            auto it = byId.find(d.conn);
            if (it == byId.end())
                continue; // the connection went away meanwhile
            auto& c = *it->second;
            if (c.state == State::Authorize) {
                if (d.reply) {
                    respond(c, *d.reply, true);
                } else {
                    startBody(c);
                }
            } else if (c.state == State::Handle) {
                respond(c, d.reply ? *d.reply : Reply{500, codeBody("INTERNAL_ERROR")}, false);
            }
            pump(c);
            settle(c);
        }
    }

    // --- one connection -----------------------------------------------------------------------

    bool wantsRead(const Conn& c) const
    {
        if (c.eof)
            return false;
        switch (c.state) {
        case State::Head:
            return c.in.size() <= o.maxHeaderBytes;
        case State::Body:
            return c.in.size() < readChunk;
        case State::Linger:
            return true;
        default:
            return false;
        }
    }

    // Reads, parses and writes until nothing moves.
    void pump(Conn& c)
    {
        for (int round = 0; round < 64 && !c.dead; ++round) {
            bool moved = false;
            if (c.state == State::Handshake) {
                moved = handshake(c);
                if (c.state == State::Handshake)
                    break;
            }
            if (wantsRead(c) || c.writeWantsRead)
                moved |= readSome(c);
            if (c.dead)
                return;
            moved |= advance(c);
            // A client that ended its stream in the middle of a request cannot be answered; one
            // that sent a whole request before its end of stream still is.
            if (c.eof && (c.state == State::Head || c.state == State::Body || c.state == State::Linger)) {
                c.dead = true;
                return;
            }
            if (c.written < c.out.size() || c.readWantsWrite)
                moved |= writeSome(c);
            if (!moved)
                break;
        }
    }

    bool handshake(Conn& c)
    {
        ERR_clear_error();
        int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            c.state = State::Head;
            return true;
        }
        int err = SSL_get_error(c.ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            c.readWantsWrite = err == SSL_ERROR_WANT_WRITE;
            return false;
        }
        // Not TLS, or a failed handshake: nothing to answer.
        ERR_clear_error();
        c.dead = true;
        return false;
    }

    // Appends what the socket has (within the state's read cap) to `in`. Sets `dead` on a
    // failure or an end of stream that leaves nothing to answer.
    bool readSome(Conn& c)
    {
        bool moved = false;
        char buf[readChunk];
        c.writeWantsRead = false;
        // A bounded number of reads per turn: a fast sender (one whose refused body is being
        // drained, say) must not keep the loop from the other connections.
        for (int reads = 0; reads < 16 && wantsRead(c) && !c.dead; ++reads) {
            ssize_t n;
            if (c.ssl && c.state != State::Linger) {
                ERR_clear_error();
                int r = SSL_read(c.ssl, buf, sizeof buf);
                if (r > 0) {
                    n = r;
                } else {
                    int err = SSL_get_error(c.ssl, r);
                    if (err == SSL_ERROR_WANT_READ)
                        break;
                    if (err == SSL_ERROR_WANT_WRITE) {
                        c.readWantsWrite = true;
                        break;
                    }
                    ERR_clear_error();
                    n = 0; // close_notify, reset or protocol error: the stream has ended
                }
            } else {
                n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    n = 0;
                }
            }
            if (n == 0) {
                c.eof = true;
                return true;
            }
            moved = true;
            if (c.state == State::Linger)
                continue; // drained and dropped
            if (c.idle) {
                c.idle = false;
                c.started = now;
                c.deadline = now + std::chrono::seconds(o.headerTimeoutSeconds);
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            if (c.state == State::Body)
                progress(c, static_cast<std::size_t>(n));
        }
        return moved;
    }

    bool writeSome(Conn& c)
    {
        bool moved = false;
        c.readWantsWrite = false;
        while (c.written < c.out.size()) {
            const char* data = c.out.data() + c.written;
            std::size_t left = c.out.size() - c.written;
            ssize_t n;
            if (c.ssl) {
                ERR_clear_error();
                int r = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(left, 1 << 20)));
                if (r > 0) {
                    n = r;
                } else {
                    int err = SSL_get_error(c.ssl, r);
                    if (err == SSL_ERROR_WANT_WRITE)
                        break;
                    if (err == SSL_ERROR_WANT_READ) {
                        c.writeWantsRead = true;
                        break;
                    }
                    ERR_clear_error();
                    c.dead = true;
                    return moved;
                }
            } else {
                n = ::send(c.fd, data, left, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    c.dead = true;
                    return moved;
                }
            }
            c.written += static_cast<std::size_t>(n);
            moved = true;
            if (c.state == State::Write)
                progress(c, static_cast<std::size_t>(n));
        }
        if (c.written == c.out.size() && !c.out.empty()) {
            c.out.clear();
            c.written = 0;
            if (c.state == State::Write)
                answered(c);
        }
        return moved;
    }

    // A transfer must keep its average rate once the grace period has passed.
    void startPhase(Conn& c)
    {
        c.phaseStart = now;
        c.phaseBytes = 0;
        c.deadline = now + std::chrono::seconds(o.bodyGraceSeconds);
    }
    void progress(Conn& c, std::size_t bytes)
    {
        c.phaseBytes += bytes;
        auto allowed =
            std::chrono::duration<double>(static_cast<double>(c.phaseBytes) /
                                          static_cast<double>(std::max<std::size_t>(1, o.minBytesPerSecond)));
        c.deadline = c.phaseStart + std::chrono::seconds(o.bodyGraceSeconds) +
                     std::chrono::duration_cast<SteadyClock::duration>(allowed);
    }

    // Parses what `in` holds and moves the request on.
    bool advance(Conn& c)
    {
        switch (c.state) {
        case State::Head:
            return readHead(c);
        case State::Body:
            return readBody(c);
        default:
            return false;
        }
    }

    bool readHead(Conn& c)
    {
        http::Refusal refusal{};
        switch (c.headReader.read(c.in, {o.maxHeaderBytes, o.maxHeaderLines}, c.head, refusal)) {
        case http::HeadReader::Result::needMore:
            return false;
        case http::HeadReader::Result::refused:
            return refuse(c, refusal);
        case http::HeadReader::Result::complete:
            break;
        }
        return startRequest(c);
    }

    // Decides from the head what happens to the body.
    bool startRequest(Conn& c)
    {
        c.limit = Service::bodyLimit(c.head.path);
        if (auto refused = http::frameRequest(c.head, c.limit, c.framing))
            return refuse(c, *refused);
        bool hasBody = c.framing.chunked || c.framing.length > 0;
        // A body larger than any anonymous request may send is read only for an accepted token.
        if (hasBody && c.limit > defaultBodyLimit &&
            (c.framing.chunked || c.framing.length > defaultBodyLimit)) {
            c.state = State::Authorize;
            submit(c, true);
            return true;
        }
        startBody(c);
        return true;
    }

    void startBody(Conn& c)
    {
        c.state = State::Body;
        c.bodyReader.start(c.framing, c.limit, o.maxHeaderBytes);
        bool hasBody = c.framing.chunked || c.framing.length > 0;
        if (hasBody && c.head.http11 && http::hasToken(c.head.find("expect"), "100-continue") && c.in.empty())
            c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        startPhase(c);
        progress(c, c.in.size());
    }

    bool readBody(Conn& c)
    {
        auto step = c.bodyReader.read(c.in);
        if (step.refused)
            return refuse(c, *step.refused);
        if (step.complete) {
            c.state = State::Handle;
            submit(c, false);
            return true;
        }
        return step.moved;
    }

    // Answers a request that is not read to its end, and closes the connection after it: the
    // unread bytes must never be taken for another request.
    bool refuse(Conn& c, http::Refusal r)
    {
        respond(c, Reply{r.status, codeBody(r.code)}, true);
        return true;
    }

    void respond(Conn& c, const Reply& reply, bool close)
    {
        if (close || !c.framing.keepAlive || c.eof || stopping)
            c.closeAfter = true;
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                          "\r\nContent-Type: " + jsonType +
                          "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                          "\r\nCache-Control: no-store\r\n" +
                          (reply.retryAfter > 0 ? "Retry-After: " + std::to_string(reply.retryAfter) + "\r\n"
                                                : std::string()) +
                          (c.closeAfter     ? "Connection: close\r\n"
                           : !c.head.http11 ? "Connection: keep-alive\r\n"
                                            : "") +
                          "\r\n";
        if (c.head.method != "HEAD")
            out += reply.body;
        // A "100 Continue" not yet sent is dropped: the answer replaces it.
        if (!c.responding && c.written == 0)
            c.out.clear();
        c.out += out;
        c.responding = true;
        c.state = State::Write;
        startPhase(c);
        if (o.logRequests) {
            auto ms = std::chrono::duration<double, std::milli>(now - c.started).count();
            char time[32];
            std::snprintf(time, sizeof time, "%.1fms", ms);
            log::info("http", (c.head.method.empty() ? "-" : c.head.method.substr(0, 16)) + " " +
                                  loggablePath(c.head.path) + " " + std::to_string(reply.status) + " " +
                                  time);
        }
    }

    // The answer is out: wait for the next request, or close.
    void answered(Conn& c)
    {
        c.responding = false;
        if (c.eof) {
            c.dead = true;
            return;
        }
        if (c.closeAfter) {
            if (c.ssl)
                SSL_shutdown(c.ssl); // close_notify; the reply is not waited for
            ::shutdown(c.fd, SHUT_WR);
            c.state = State::Linger;
            c.in.clear();
            c.deadline = now + lingerTime;
            return;
        }
        c.head = http::Head{};
        c.bodyReader.clear();
        c.state = State::Head;
        c.idle = c.in.empty();
        c.started = now;
        c.deadline = now + std::chrono::seconds(c.idle ? o.idleTimeoutSeconds : o.headerTimeoutSeconds);
    }
};

HttpServer::HttpServer(Service& service, HttpOptions options)
    : options_(std::move(options)), loop_(std::make_unique<Loop>(service, options_))
{
    if (tls())
        loop_->loadTls();
    loop_->fitDescriptorLimit();
    loop_->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    loop_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop_->epollFd < 0 || loop_->wakeFd < 0)
        throw std::runtime_error("cannot create the event loop");
}

HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    return loop_->bind();
}

void HttpServer::run()
{
    loop_->run();
}

void HttpServer::stop()
{
    loop_->stopping = true;
    loop_->wake();
}

} // namespace korvila::server
