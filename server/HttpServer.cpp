/*
 * Runs the HTTP/1.1 front end, optionally over TLS, on one epoll thread. Each accepted connection
 * is a Conn owned by Loop and found both by descriptor and by id, and it moves through a state
 * machine: handshake, head, an optional authorize step, body, handle, write, then either head
 * again for keep-alive or linger before it is dropped. The head and body are parsed by the
 * HttpParser readers, and service work runs on a WorkerPool whose finished jobs are signalled
 * through an eventfd and collected by finishJobs. Every handled event ends in settle, which either
 * destroys a dead connection or updates its epoll interest, and a sweep every 200 ms enforces
 * deadlines and resumes a paused accept. run expects bind to have opened the listening socket, and
 * stop only sets an atomic flag and writes the eventfd so that epoll_wait returns and the loop
 * sees the flag.
 */
#include "HttpServer.h"

#include "ClientAddress.h"
#include "HttpParser.h"
#include "Log.h"
#include "Service.h"
#include "WorkerPool.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace korvila::server {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Every reply this file writes carries a JSON body, including refusals and the 500 for a job that
// gave no reply.
const char* const jsonType = "application/json; charset=utf-8";
// How long a closed-for-writing connection is drained before it is dropped, so that a client
// still sending a refused body reads the answer instead of a reset.
constexpr auto lingerTime = std::chrono::seconds(2);
// The size of one read buffer, and also the most unparsed body bytes `in` may hold before
// wantsRead pauses reading in the body state.
constexpr std::size_t readChunk = 64 * 1024;

// For example, the code "PAYLOAD_TOO_LARGE" gives {"code":"PAYLOAD_TOO_LARGE"}. The code is
// inserted without escaping; in this file it only receives the fixed Refusal codes and
// "INTERNAL_ERROR".
std::string codeBody(std::string_view code)
{
    return std::string("{\"code\":\"") + std::string(code) + "\"}";
}

// Any status not listed here still gets a well-formed status line, with the generic phrase
// "Status".
const char* reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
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
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

// The path is cut to 200 bytes and control bytes and DEL become '?', so a path holding CR or LF
// cannot split a log line. An empty path is logged as "-".
std::string loggablePath(std::string_view path)
{
    std::string out(path.substr(0, 200));
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out.empty() ? "-" : out;
}

} // namespace

// All the server's state, reached through HttpServer's unique_ptr. Only the thread inside run
// touches it, except for stopping_ and for wake, which worker threads call through the pool's
// callback.
struct HttpServer::Loop
{
    enum class State
    {
        handshake, // TLS handshake
        head,      // reading a request head
        authorize, // a worker checks the token before a large body is read
        body,      // reading the body
        handle,    // a worker runs the service
        write,     // writing the answer
        linger,    // answer written, write side closed, draining until the client closes
    };

    // One client connection. It is destroyed only when settle erases it from conns_, or when the
    // maps are cleared at shutdown.
    struct Conn
    {
        std::uint64_t id = 0;
        int fd = -1;
        SSL* ssl = nullptr;
        std::string peer;
        std::string capKey;      // what the per-address cap counts
        bool perAddress = false; // counted against the per-address cap
        State state = State::head;
        // The moment sweep drops the connection. Its meaning depends on the state: header or idle
        // timeout, a rate-based body or write deadline, or the end of linger.
        TimePoint deadline;
        // Marks the connection for removal. The Conn stays valid until settle erases it, so
        // callers set this flag and return rather than free anything themselves.
        bool dead = false;
        bool eof = false; // the client sent its end of stream

        // Request being read.
        std::string in;
        bool idle = false; // waiting for the first byte of a kept-alive request
        // The start of the current request, used for the logged duration. It restarts when the
        // first byte of a kept-alive request arrives.
        TimePoint started;
        http::HeadReader headReader;
        http::Head head;
        http::Framing framing;
        // The body limit that Service::bodyLimit gives for this path. It decides both the framing
        // refusal and whether the authorize step is needed.
        std::size_t limit = 0;
        http::BodyReader bodyReader;
        // The start and byte count of the current body or write phase, from which progress
        // computes the rate-based deadline.
        TimePoint phaseStart;
        std::size_t phaseBytes = 0;

        // Answer being written.
        std::string out;
        // The bytes of `out` already sent. Both are reset once `out` has gone out in full.
        std::size_t written = 0;
        // Once set, it is never cleared for this connection: after the current answer the
        // connection goes to linger.
        bool closeAfter = false;
        bool responding = false; // `out` holds the answer (not only "100 Continue")

        // TLS asks for the other direction.
        bool readWantsWrite = false;
        // Set when SSL_write needs readable data; pump then calls readSome even when wantsRead is
        // false.
        bool writeWantsRead = false;
        // The events currently registered with epoll, so settle calls EPOLL_CTL_MOD only when they
        // change.
        std::uint32_t interest = 0;

        // The SSL object is freed before its descriptor is closed.
        ~Conn()
        {
            if (ssl)
                SSL_free(ssl);
            if (fd >= 0)
                ::close(fd);
        }
    };

    // The pool gets wake as its callback, so a finished job interrupts epoll_wait. The trusted
    // proxy is put through canonicalAddress because acceptAll compares it with each peer as a
    // plain string.
    Loop(Service& service, const HttpOptions& options)
        : options_(options), workers_(service, [this] { wake(); })
    {
        if (!options_.trustedProxy.empty())
            options_.trustedProxy = canonicalAddress(options_.trustedProxy);
    }
    // Connections are closed first, then the shared descriptors and the TLS context. workers_,
    // declared last, is destroyed first among the members.
    ~Loop()
    {
        conns_.clear();
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (epollFd_ >= 0)
            ::close(epollFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        if (ctx_)
            SSL_CTX_free(ctx_);
    }

    // A copy of the options that fitDescriptorLimit may lower.
    HttpOptions options_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1, epollFd_ = -1, wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    // Connections keyed by descriptor, because epoll events carry the fd.
    std::unordered_map<int, std::unique_ptr<Conn>> conns_;
    // Ids are never reused, unlike descriptors, so a job result is matched through this map and is
    // dropped if its connection has gone.
    std::unordered_map<std::uint64_t, Conn*> byId_;
    // Open connections per capKey. An entry is erased when its count reaches zero.
    std::unordered_map<std::string, int> perAddress_;
    std::uint64_t nextId_ = 1;
    bool acceptPaused_ = false;
    std::size_t refusedConnections_ = 0;
    TimePoint lastRefusalLog_;
    // Read once per wake-up, and every deadline in a turn is measured against it.
    TimePoint now_ = SteadyClock::now();

    WorkerPool workers_;

    // --- set-up -------------------------------------------------------------------------------

    void loadTls()
    {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_)
            throw std::runtime_error("cannot create the TLS context");
        // TLS 1.2 is the minimum and renegotiation is off. Partial writes and a moving buffer are
        // enabled because writeSome resends from c.out.data() + c.written, and `out` may be
        // reallocated by respond between a WANT_WRITE and its retry.
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(ctx_, options_.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, options_.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx_) != 1) {
            // Clears the error queue so stale entries do not disturb later SSL_get_error calls.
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
        // Leaves 64 spare descriptors for the listening socket, epoll, the eventfd and others. For
        // example, a cap of 10000 wants 10064; if the hard limit is 4096, the soft limit becomes
        // 4096 and the cap drops to 4032, but never below 16.
        rlim_t wanted = static_cast<rlim_t>(options_.maxConnections) + 64;
        if (lim.rlim_cur < wanted) {
            lim.rlim_cur = std::min(wanted, lim.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &lim);
            ::getrlimit(RLIMIT_NOFILE, &lim);
        }
        if (lim.rlim_cur < wanted) {
            options_.maxConnections = std::max(16, static_cast<int>(lim.rlim_cur) - 64);
            log::warning("http", "descriptor limit " + std::to_string(lim.rlim_cur) + " allows " +
                                     std::to_string(options_.maxConnections) + " connections");
        }
    }

    // Only the first address getaddrinfo returns is used. The return value is the port actually
    // bound, which differs from the option when the kernel chose it (port 0).
    int bind()
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        auto port = std::to_string(options_.port);
        if (::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("cannot listen on " + options_.host + ": unknown address");
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, ::freeaddrinfo);
        int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("cannot create a socket");
        // SO_REUSEADDR only: SO_REUSEPORT would let a second server bind the same port and
        // silently take part of the connections.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Backlog of 1024 pending connections.
        if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot listen on " + options_.host + ":" + port);
        }
        listenFd_ = fd;
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    }

    // The job carries the connection id, not a pointer, so a result arriving after the connection
    // closed finds nothing in byId_. The body is taken from the reader in both cases, which leaves
    // the reader empty; an authorize-only job sends none, since the body has not been read yet.
    void submit(Conn& c, bool authorizeOnly)
    {
        WorkerPool::Job job{c.id,
                            authorizeOnly,
                            c.head.method,
                            c.head.path,
                            {},
                            {},
                            clientAddress(c.peer, options_.trustedProxy, c.head)};
        if (auto auth = c.head.find("authorization"))
            job.authorization = *auth;
        auto body = c.bodyReader.takeBody();
        if (!authorizeOnly)
            job.body = std::move(body);
        workers_.submit(std::move(job));
    }

    // eventfd adds to a counter, so several wakes before the loop reads collapse into one readable
    // event. finishJobs then takes every finished job at once. The write result is ignored.
    void wake()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }

    // --- the loop -----------------------------------------------------------------------------

    void run()
    {
        // Writes to a socket the client closed must fail with EPIPE, not kill the process.
        sigset_t pipe;
        // send passes MSG_NOSIGNAL, but SSL_write goes through OpenSSL's socket BIO without it, so
        // SIGPIPE is blocked for this thread.
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
        ev.data.fd = wakeFd_;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
        // The workers start only after the listening socket and the eventfd are registered, so no
        // wake is missed.
        workers_.start(options_.threads);

        std::vector<epoll_event> events(256);
        auto lastSweep = SteadyClock::now();
        while (!stopping_) {
            // The 200 ms timeout lets sweep run and stopping_ be rechecked even when no event
            // arrives.
            int n = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), 200);
            now_ = SteadyClock::now();
            for (int i = 0; i < n && !stopping_; ++i) {
                int fd = events[i].data.fd;
                if (fd == listenFd_) {
                    acceptAll();
                } else if (fd == wakeFd_) {
                    std::uint64_t count;
                    // Reading resets the eventfd counter to zero, so it stays quiet until the next
                    // wake.
                    [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
                    finishJobs();
                } else if (auto it = conns_.find(fd); it != conns_.end()) {
                    auto& c = *it->second;
                    // Hung up or failed: no answer can reach the client any more.
                    if (events[i].events & (EPOLLERR | EPOLLHUP))
                        c.dead = true;
                    else
                        pump(c);
                    // Runs after every connection event, so a connection marked dead is removed
                    // before the next event.
                    settle(c);
                }
            }
            if (now_ - lastSweep >= std::chrono::milliseconds(200)) {
                lastSweep = now_;
                sweep();
            }
        }
        // Connections are closed before the pool stops; any result still finishing is never
        // matched, because byId_ is empty.
        conns_.clear();
        byId_.clear();
        workers_.stop();
    }

    // Takes what the backlog holds, at most a batch at a time so the open connections keep
    // their turn during a connection flood.
    void acceptAll()
    {
        // At most 256 accepts per event. The listening socket stays readable, so the rest are
        // taken on the next turn.
        for (int batch = 0; batch < 256; ++batch) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd =
                ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // An interrupted call or a connection aborted in the backlog does not end the
                // batch.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE) {
                    // The backlog stays readable: stop watching it until the next sweep rather
                    // than spin.
                    log::error("http", "out of descriptors");
                    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                    acceptPaused_ = true;
                }
                // EAGAIN means the backlog is empty. Any other error also ends this batch.
                return;
            }
            auto peer = peerAddress(addr);
            auto key = connectionCapKey(peer);
            // The trusted proxy carries many clients, so its connections are exempt from the
            // per-address cap but still count toward maxConnections.
            bool capped = options_.trustedProxy.empty() || peer != options_.trustedProxy;
            if (static_cast<int>(conns_.size()) >= options_.maxConnections ||
                (capped && perAddress_[key] >= options_.maxConnectionsPerAddress)) {
                // The lookup in the condition above inserts a zero entry for an unknown key. It is
                // erased here so refused addresses do not accumulate in the map.
                if (capped && perAddress_[key] == 0)
                    perAddress_.erase(key);
                ::close(fd);
                noteRefusal();
                continue;
            }
            // Replies are written whole and small, so Nagle's delay is switched off.
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Conn>();
            c->id = nextId_++;
            c->fd = fd;
            c->peer = std::move(peer);
            c->capKey = std::move(key);
            c->perAddress = capped;
            if (capped)
                ++perAddress_[c->capKey];
            c->started = now_;
            // The header timeout runs from accept, so it also covers the TLS handshake.
            c->deadline = now_ + std::chrono::seconds(options_.headerTimeoutSeconds);
            if (ctx_) {
                c->ssl = SSL_new(ctx_);
                if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
                    // release undoes the per-address count. The unique_ptr then destroys the Conn
                    // at continue, which closes fd.
                    release(*c);
                    continue;
                }
                SSL_set_accept_state(c->ssl);
                c->state = State::handshake;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            // Mirrors the registration below, so settle can compare against it.
            c->interest = EPOLLIN;
            ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
            byId_[c->id] = c.get();
            conns_[fd] = std::move(c);
        }
    }

    // Connections refused by a cap are counted, not logged one by one (a flood would flood the
    // log too); the count goes out at most once a minute.
    void noteRefusal()
    {
        // Refusals are counted, and the count is logged and reset at most once a minute. Refusals
        // in between only add to it.
        ++refusedConnections_;
        if (now_ - lastRefusalLog_ >= std::chrono::minutes(1)) {
            log::warning("http", std::to_string(refusedConnections_) +
                                     " connection(s) refused by the connection caps");
            refusedConnections_ = 0;
            lastRefusalLog_ = now_;
        }
    }

    // Runs only once per connection, because perAddress is cleared after the count is dropped.
    void release(Conn& c)
    {
        if (c.perAddress) {
            auto it = perAddress_.find(c.capKey);
            if (it != perAddress_.end() && --it->second <= 0)
                perAddress_.erase(it);
            c.perAddress = false;
        }
    }

    // Drops a dead connection, or brings its epoll interest up to date.
    void settle(Conn& c)
    {
        // The order matters: the per-address count is released, the fd is removed from epoll while
        // it is still open, and byId_ forgets the id so late job results are dropped. Only then
        // does erasing run the destructor, which closes the fd.
        if (c.dead) {
            release(c);
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
            byId_.erase(c.id);
            conns_.erase(c.fd); // destroys c
            return;
        }
        std::uint32_t want = 0;
        // A handshake always waits for input, even when wantsRead is false for its state.
        if (wantsRead(c) || c.writeWantsRead || c.state == State::handshake)
            want |= EPOLLIN;
        // EPOLLOUT is requested only while output is pending or TLS needs to write, so an idle
        // connection is not woken over and over.
        if (c.written < c.out.size() || c.readWantsWrite)
            want |= EPOLLOUT;
        if (want != c.interest) {
            epoll_event ev{};
            ev.events = want;
            ev.data.fd = c.fd;
            ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
            c.interest = want;
        }
    }

    void sweep()
    {
        // Resumes accepting that acceptAll paused on descriptor exhaustion, at most about 200 ms
        // later.
        if (acceptPaused_) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd_;
            ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
            acceptPaused_ = false;
        }
        // Late connections are collected first because settle erases from conns_, which would
        // invalidate the loop over it.
        std::vector<Conn*> late;
        for (auto& [fd, c] : conns_)
            if (c->state != State::handle && c->state != State::authorize && now_ >= c->deadline)
                late.push_back(c.get());
        for (auto* c : late) {
            c->dead = true;
            settle(*c);
        }
    }

    void finishJobs()
    {
        for (auto& d : workers_.takeDone()) {
            auto it = byId_.find(d.conn);
            if (it == byId_.end())
                continue; // the connection went away meanwhile
            auto& c = *it->second;
            // A reply to an authorize-only job ends the request and closes, since its body was
            // never read. No reply lets the body be read.
            if (c.state == State::authorize) {
                if (d.reply) {
                    respond(c, *d.reply, true);
                } else {
                    startBody(c);
                }
            } else if (c.state == State::handle) {
                // A full job that returns no reply is answered with 500.
                respond(c, d.reply ? *d.reply : Reply{500, codeBody("INTERNAL_ERROR")}, false);
            }
            // startBody may find body bytes already in `in`, and respond has queued an answer, so
            // the connection is pumped at once instead of waiting for a socket event.
            pump(c);
            settle(c);
        }
    }

    // --- one connection -----------------------------------------------------------------------

    bool wantsRead(const Conn& c) const
    {
        // After the client's end of stream nothing more can be read.
        if (c.eof)
            return false;
        switch (c.state) {
        case State::head:
            // Reading pauses once `in` passes the head cap, the same cap HeadReader is given.
            // Since readSome rechecks before each read, `in` holds at most the cap plus readChunk;
            // with a cap of 8192 that is 73728 bytes.
            return c.in.size() <= options_.maxHeaderBytes;
        case State::body:
            // Body bytes are read only while fewer than readChunk are waiting to be parsed.
            return c.in.size() < readChunk;
        case State::linger:
            // Linger reads only to drain the socket. authorize, handle and write read nothing, so
            // pipelined bytes wait in the kernel.
            return true;
        default:
            return false;
        }
    }

    // Reads, parses and writes until nothing moves.
    void pump(Conn& c)
    {
        // At most 64 rounds per call, so one busy connection cannot hold the loop.
        for (int round = 0; round < 64 && !c.dead; ++round) {
            bool moved = false;
            if (c.state == State::handshake) {
                moved = handshake(c);
                // The handshake is still incomplete; the next socket event resumes it.
                if (c.state == State::handshake)
                    break;
            }
            if (wantsRead(c) || c.writeWantsRead)
                moved |= readSome(c);
            if (c.dead)
                return;
            moved |= advance(c);
            // A client that ended its stream in the middle of a request cannot be answered; one
            // that sent a whole request before its end of stream still is.
            if (c.eof && (c.state == State::head || c.state == State::body || c.state == State::linger)) {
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
            c.state = State::head;
            return true;
        }
        int err = SSL_get_error(c.ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // The flag makes settle request EPOLLOUT, and pump's writeSome retries the TLS step.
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
        // Cleared here, so it stays set only while a pending SSL_write still needs input.
        c.writeWantsRead = false;
        // A bounded number of reads per turn: a fast sender (one whose refused body is being
        // drained, say) must not keep the loop from the other connections.
        for (int reads = 0; reads < 16 && wantsRead(c) && !c.dead; ++reads) {
            ssize_t n;
            // In linger, SSL_shutdown has already been called, so the raw bytes are drained with
            // recv instead of being decrypted.
            if (c.ssl && c.state != State::linger) {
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
                    // Any other TLS error is handled like an end of stream. pump or answered then
                    // decides whether anything can still be answered.
                    n = 0; // close_notify, reset or protocol error: the stream has ended
                }
            } else {
                n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        break;
                    // A receive error other than EINTR or EAGAIN also counts as an end of stream.
                    n = 0;
                }
            }
            if (n == 0) {
                c.eof = true;
                return true;
            }
            moved = true;
            // In linger the bytes are discarded and never parsed.
            if (c.state == State::linger)
                continue; // drained and dropped
            // The first byte of a kept-alive request swaps the idle timeout for the header timeout
            // and restarts the request clock.
            if (c.idle) {
                c.idle = false;
                c.started = now_;
                c.deadline = now_ + std::chrono::seconds(options_.headerTimeoutSeconds);
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            // During the body, every byte received pushes the rate-based deadline forward.
            if (c.state == State::body)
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
                // SSL_write takes an int length, so at most 1 MiB is passed per call.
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
            // Only the answer counts toward the write rate. A "100 Continue" sent in the body
            // state does not.
            c.written += static_cast<std::size_t>(n);
            moved = true;
            if (c.state == State::write)
                progress(c, static_cast<std::size_t>(n));
        }
        // When everything is sent the buffer is emptied. Only a finished answer, in the write
        // state, calls answered; a finished "100 Continue" just clears `out`.
        if (c.written == c.out.size() && !c.out.empty()) {
            c.out.clear();
            c.written = 0;
            if (c.state == State::write)
                answered(c);
        }
        return moved;
    }

    // A transfer must keep its average rate once the grace period has passed.
    void startPhase(Conn& c)
    {
        // For example, with a grace of 10 s and a minimum of 1000 bytes/s, progress turns 50000
        // bytes into a deadline of phaseStart + 10 s + 50 s.
        c.phaseStart = now_;
        c.phaseBytes = 0;
        c.deadline = now_ + std::chrono::seconds(options_.bodyGraceSeconds);
    }
    void progress(Conn& c, std::size_t bytes)
    {
        c.phaseBytes += bytes;
        auto allowed = std::chrono::duration<double>(
            static_cast<double>(c.phaseBytes) /
            static_cast<double>(std::max<std::size_t>(1, options_.minBytesPerSecond)));
        c.deadline = c.phaseStart + std::chrono::seconds(options_.bodyGraceSeconds) +
                     std::chrono::duration_cast<SteadyClock::duration>(allowed);
    }

    // Parses what `in` holds and moves the request on.
    bool advance(Conn& c)
    {
        switch (c.state) {
        case State::head:
            return readHead(c);
        case State::body:
            return readBody(c);
        default:
            return false;
        }
    }

    bool readHead(Conn& c)
    {
        http::Refusal refusal{};
        switch (
            c.headReader.read(c.in, {options_.maxHeaderBytes, options_.maxHeaderLines}, c.head, refusal)) {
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
        // The limit is needed before framing, because frameRequest refuses a declared length over
        // it.
        c.limit = Service::bodyLimit(c.head.path);
        if (auto refused = http::frameRequest(c.head, c.limit, c.framing))
            return refuse(c, *refused);
        bool hasBody = c.framing.chunked || c.framing.length > 0;
        // A body larger than any anonymous request may send is read only for an accepted token.
        if (hasBody && c.limit > defaultBodyLimit &&
            (c.framing.chunked || c.framing.length > defaultBodyLimit)) {
            c.state = State::authorize;
            submit(c, true);
            return true;
        }
        startBody(c);
        return true;
    }

    void startBody(Conn& c)
    {
        c.state = State::body;
        // Trailer fields share the head's byte cap.
        c.bodyReader.start(c.framing, c.limit, options_.maxHeaderBytes);
        bool hasBody = c.framing.chunked || c.framing.length > 0;
        // "100 Continue" goes out only for an HTTP/1.1 request that asked for it and expects a
        // body, and only if no body bytes have arrived yet; a client already sending needs no
        // go-ahead.
        if (hasBody && c.head.http11 && http::hasToken(c.head.find("expect"), "100-continue") && c.in.empty())
            c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        // Body bytes that came in with the head count toward the rate from the start.
        startPhase(c);
        progress(c, c.in.size());
    }

    bool readBody(Conn& c)
    {
        auto step = c.bodyReader.read(c.in);
        if (step.refused)
            return refuse(c, *step.refused);
        // The state changes before submit, so finishJobs treats the result as a full answer. Bytes
        // after the body stay in `in` for the next request.
        if (step.complete) {
            c.state = State::handle;
            submit(c, false);
            return true;
        }
        return step.moved;
    }

    // Answers a request that is not read to its end, and closes the connection after it: the
    // unread bytes must never be taken for another request.
    bool refuse(Conn& c, http::Refusal r)
    {
        // Every refusal closes after the answer.
        respond(c, Reply{r.status, codeBody(r.code)}, true);
        return true;
    }

    void respond(Conn& c, const Reply& reply, bool close)
    {
        // The connection is closed after the answer when asked to, when the framing ruled out
        // keep-alive, when the client already ended its stream, or when the server is stopping.
        if (close || !c.framing.keepAlive || c.eof || stopping_)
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
        // A HEAD answer keeps the Content-Length of the body it leaves out.
        if (c.head.method != "HEAD")
            out += reply.body;
        // A "100 Continue" not yet sent is dropped: the answer replaces it.
        if (!c.responding && c.written == 0)
            c.out.clear();
        c.out += out;
        // The write phase gets its own grace period and rate deadline.
        c.responding = true;
        c.state = State::write;
        startPhase(c);
        if (options_.logRequests) {
            // The duration runs from the request's first byte, or from accept for the first
            // request.
            auto ms = std::chrono::duration<double, std::milli>(now_ - c.started).count();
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
        // The client ended its stream after a whole request, so no further request can come.
        if (c.eof) {
            c.dead = true;
            return;
        }
        if (c.closeAfter) {
            // close_notify and FIN tell the client the answer is complete. The connection then
            // drains until the client closes or lingerTime passes.
            if (c.ssl)
                SSL_shutdown(c.ssl); // close_notify; the reply is not waited for
            ::shutdown(c.fd, SHUT_WR);
            c.state = State::linger;
            // Unread bytes are dropped and never parsed as a request.
            c.in.clear();
            c.deadline = now_ + lingerTime;
            return;
        }
        c.head = http::Head{};
        c.bodyReader.clear();
        c.state = State::head;
        // With pipelined bytes already waiting, the header timeout applies at once. Otherwise the
        // idle timeout applies until the first byte arrives.
        c.idle = c.in.empty();
        c.started = now_;
        c.deadline =
            now_ + std::chrono::seconds(c.idle ? options_.idleTimeoutSeconds : options_.headerTimeoutSeconds);
    }
};

// The TLS context is loaded only when tls() holds. The descriptor limit is fitted before the epoll
// and eventfd descriptors are created, and a failure to create either throws.
HttpServer::HttpServer(Service& service, HttpOptions options)
    : options_(std::move(options)), loop_(std::make_unique<Loop>(service, options_))
{
    if (tls())
        loop_->loadTls();
    loop_->fitDescriptorLimit();
    loop_->epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    loop_->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop_->epollFd_ < 0 || loop_->wakeFd_ < 0)
        throw std::runtime_error("cannot create the event loop");
}

// Defined here, where Loop is a complete type, so the unique_ptr can destroy it.
HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    // Returns the port actually bound.
    return loop_->bind();
}

void HttpServer::run()
{
    // Blocks until stop is called, then closes every connection and stops the workers.
    loop_->run();
}

void HttpServer::stop()
{
    // The flag is checked by the loop, and the wake makes epoll_wait return at once instead of
    // after its 200 ms timeout.
    loop_->stopping_ = true;
    loop_->wake();
}

} // namespace korvila::server
