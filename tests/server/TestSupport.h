#pragma once
// An in-process service on an ephemeral loopback port with a manual clock and a recording
// mailer, a thin client of a korvila-server process, a raw TCP connection for bytes no HTTP
// client would send, a capture of the service's log, plus small helpers to build envelopes and
// bundles, to run the binary to its end and to read JSON answers and the database.

#include "ClientAddress.h"
#include "Clock.h"
#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "Mailer.h"
#include "Postgres.h"
#include "SealedObjects.h"
#include "Service.h"
#include "Sqlite.h"
#include "support/ServerProcess.h"

#include "json/Json.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvila::server::test {

struct Answer
{
    int status = 0;
    std::string body;
    std::string retryAfter; // the Retry-After header, if any

    // The string member `key` of the JSON body ("" when absent).
    std::string str(std::string_view key) const
    {
        auto doc = json::Document::parse(body);
        auto v = doc.root().find(key);
        return v && v->isString() ? std::string(v->asString()) : std::string();
    }
    std::string code() const { return str("code"); }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a)
{
    return os << a.status << " " << a.body.substr(0, 300);
}

class RecordingMailer : public Mailer
{
public:
    void send(const MailMessage& m) override
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
        if (failing)
            throw MailDeliveryError("sink is down");
        sent_.push_back(m);
    }
    std::vector<MailMessage> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::string lastCode(const std::string& to, const std::string& kind) const
    {
        std::lock_guard lock(mutex_);
        for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
            if (it->to == to && it->kind == kind)
                return it->code;
        return "";
    }
    // While held, deliveries wait (the queue's worker stands still).
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    bool failing = false;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<MailMessage> sent_;
};

// One GET or POST (JSON body) to the service on loopback, with a bearer token when given; a
// request that got no answer reads as status -1 with the transport error as its body.
inline Answer callService(int port, const std::string& method, const std::string& path,
                          const std::string& body = "", const std::string& token = "")
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(30);
    cli.set_write_timeout(30);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto res = method == "GET" ? cli.Get(path, headers) : cli.Post(path, headers, body, "application/json");
    return res ? Answer{res->status, res->body, res->get_header_value("Retry-After")}
               : Answer{-1, httplib::to_string(res.error()), ""};
}

// A raw TCP connection to the loopback server from a chosen loopback address (a socket bound to
// 127.0.0.N before it connects reaches the server on 127.0.0.1 as client 127.0.0.N).
class RawConnection
{
public:
    explicit RawConnection(int port, const std::string& from = "127.0.0.1")
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval t{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    }
    ~RawConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // False once the server no longer takes bytes (closed or reset).
    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What has arrived so far, without waiting.
    std::string available()
    {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    // Reads until the server ends the connection or `limit` passes; `closed` tells which.
    std::string readToEnd(std::chrono::milliseconds limit, bool& closed)
    {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + limit;
        closed = false;
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0)
                continue;
            auto n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // True when the server closes the connection within `limit` (answered or not).
    bool closedWithin(std::chrono::milliseconds limit)
    {
        bool closed = false;
        readToEnd(limit, closed);
        return closed;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Sends raw bytes and reads until the server closes the connection (or 10 s pass).
inline std::string exchange(int port, const std::string& bytes)
{
    RawConnection c(port);
    if (!c.connected())
        return "connect failed";
    c.send(bytes);
    bool closed = false;
    return c.readToEnd(std::chrono::seconds(10), closed);
}

// The first column of the first row of `sql`.
inline std::int64_t count(Database& db, const std::string& sql)
{
    auto tx = db.read();
    auto st = tx.prepare(sql);
    st.step();
    return st.integer(0);
}

// The service's log lines while the capture lives (the service logs through one sink).
class LogCapture
{
public:
    LogCapture()
    {
        previous_ = log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            text_ += line;
            text_ += '\n';
        });
    }
    ~LogCapture() { log::setSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    log::Sink previous_;
};

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Run
{
    int exitCode = -1;
    std::string out, err;
};

// Runs the korvila-server binary to its end (for invocations that must stop at once), its
// output kept in `dir`.
inline Run runServer(const std::vector<std::string>& args, const std::string& dir)
{
    std::string command = std::string("timeout 20 ") + KORVILA_SERVER_BINARY;
    for (const auto& a : args)
        command += " '" + a + "'";
    command += " >" + dir + "/run.out 2>" + dir + "/run.err </dev/null";
    int status = std::system(command.c_str());
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/run.out"),
               slurp(dir + "/run.err")};
}

inline std::string tempDir()
{
    auto base = (std::filesystem::temp_directory_path() / "korvila-server-test-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp failed");
    return base;
}

// Writes a self-signed certificate for 127.0.0.1 and its key to DIR/cert.pem and DIR/key.pem
// with the openssl command; false when that fails.
inline bool writeSelfSignedCertificate(const std::string& dir)
{
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline const std::string strongPassword = "kata sandi yang panjang";

// The database a test runs on. SQLite in `dir` by default; when KORVILA_TEST_POSTGRES names a
// PostgreSQL database (ctest's second run of the suite), a fresh schema of it, dropped again at
// the end, so every test starts empty.
// The answers of commits racing on one revision: of `writers`, exactly one may win and every
// other must get "REVISION_CONFLICT".
class CommitRace
{
public:
    explicit CommitRace(std::int64_t round) : round_(round) {}
    void record(const Answer& a)
    {
        if (a.status == 200 && a.body == "{\"revision\":" + std::to_string(round_ + 1) + "}")
            ++won_;
        else if (a.status == 409 && a.code() == "REVISION_CONFLICT")
            ++conflicts_;
        else
            ++other_;
    }
    void expectOneWinnerOf(int writers) const
    {
        EXPECT_EQ(won_, 1) << "round " << round_;
        EXPECT_EQ(conflicts_, writers - 1) << "round " << round_;
        EXPECT_EQ(other_, 0) << "round " << round_;
    }

private:
    std::int64_t round_;
    std::atomic<int> won_{0}, conflicts_{0}, other_{0};
};

class TestStore
{
public:
    // `sqlite`: SQLite in `dir` even in the PostgreSQL run (a copy's source).
    explicit TestStore(std::string dir, bool sqlite = false) : dir_(std::move(dir))
    {
        const char* uri = std::getenv("KORVILA_TEST_POSTGRES");
        if (sqlite || !uri || !*uri)
            return;
        base_ = uri;
        schema_ = "t" + sha256Hex(newSecret()).substr(0, 16);
        pg::Connection(base_).exec("CREATE SCHEMA " + schema_);
        uri_ =
            base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
    }
    ~TestStore()
    {
        if (schema_.empty())
            return;
        try {
            pg::Connection(base_).exec("DROP SCHEMA " + schema_ + " CASCADE");
        } catch (const std::exception& e) {
            // The cluster goes away at the end of the run anyway.
            std::cerr << "dropping the test schema failed: " << e.what() << std::endl;
        }
    }
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    static bool postgresRun()
    {
        const char* uri = std::getenv("KORVILA_TEST_POSTGRES");
        return uri && *uri;
    }
    bool postgres() const { return !schema_.empty(); }
    // What `--database` takes.
    std::string location() const { return postgres() ? uri_ : "sqlite:" + dir_; }
    std::unique_ptr<Database> open() const { return openDatabase(location()); }
    // The options of a server process with `--database` added on PostgreSQL (on SQLite the
    // process keeps its own data folder).
    korvila::testing::ServerProcess::Options
    serverOptions(korvila::testing::ServerProcess::Options o = {}) const
    {
        if (postgres()) {
            o.extraArgs.push_back("--database");
            o.extraArgs.push_back(uri_);
        }
        return o;
    }

private:
    std::string dir_, base_, schema_, uri_;
};

class Harness
{
public:
    struct Options
    {
        bool mail = true;
        bool rateLimits = true;
        Argon2Cost argon2{64, 1, 1};
        std::int64_t ledgerQuotaBytes = defaultLedgerQuotaBytes;
        // Wait for the queued e-mail work after each request, so a test reads its mail at once.
        bool drainMail = true;
        // SQLite even in the PostgreSQL run.
        bool sqlite = false;
    };

    Harness() : Harness(Options{}) {}
    explicit Harness(Options options) : options_(options), dir_(tempDir()), store_(dir_, options.sqlite)
    {
        db_ = store_.open();
        Service::migrate(*db_);
        open();
    }
    ~Harness()
    {
        close();
        std::filesystem::remove_all(dir_);
    }

    // Stops and starts the service on the same database (new port), e.g. with another cost.
    void reopen(Options options)
    {
        close();
        options_ = options;
        open();
    }

    Answer request(const std::string& method, const std::string& path, const std::string& body = "",
                   const std::string& token = "")
    {
        Answer answer = callService(port_, method, path, body, token);
        if (options_.drainMail)
            service_->drainMail();
        return answer;
    }
    Answer get(const std::string& path, const std::string& token = "")
    {
        return request("GET", path, "", token);
    }
    Answer post(const std::string& path, const std::string& body, const std::string& token = "")
    {
        return request("POST", path, body, token);
    }

    struct Tokens
    {
        std::string access, refresh;
    };

    // Registers, verifies and signs in.
    Tokens signUp(const std::string& email, const std::string& password = strongPassword)
    {
        auto creds = credentials(email, password);
        EXPECT_EQ(post("/auth/register", creds).status, 200);
        auto code = mailer_.lastCode(email, "verify");
        EXPECT_EQ(post("/auth/verifyCode", "{\"code\":\"" + code + "\"}").status, 200);
        return login(email, password);
    }
    Tokens login(const std::string& email, const std::string& password = strongPassword)
    {
        auto a = post("/auth/login", credentials(email, password));
        EXPECT_EQ(a.status, 200) << a;
        return Tokens{a.str("accessToken"), a.str("refreshToken")};
    }
    static std::string credentials(const std::string& email, const std::string& password)
    {
        json::Writer w;
        w.beginObject().key("email").string(email).key("password").string(password).endObject();
        return w.take();
    }
    // A signed-in account with a business; returns the business id.
    std::string withBusiness(const Tokens& t)
    {
        auto a = post("/api/account/business", "{\"name\":\"Pangkalan Maju\"}", t.access);
        EXPECT_EQ(a.status, 200) << a;
        auto doc = json::Document::parse(a.body);
        return std::string(doc.root().get("business").get("id").asString());
    }

    RecordingMailer& mailer() { return mailer_; }
    Service& service() { return *service_; }
    ManualClock& clock() { return clock_; }
    Database& db() { return *db_; }
    int port() const { return port_; }

private:
    void open()
    {
        service_ = std::make_unique<Service>(
            *db_, options_.mail ? &mailer_ : nullptr, clock_,
            ServiceOptions{options_.argon2, options_.rateLimits, options_.ledgerQuotaBytes});
        HttpOptions http;
        http.port = 0;
        http.logRequests = false;
        http_ = std::make_unique<HttpServer>(*service_, http);
        port_ = http_->bind();
        thread_ = std::thread([this] { http_->run(); });
    }
    void close()
    {
        if (!http_)
            return;
        http_->stop();
        thread_.join();
        http_.reset();
        service_.reset();
    }

    Options options_;
    std::string dir_;
    TestStore store_;
    ManualClock clock_;
    RecordingMailer mailer_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<HttpServer> http_;
    std::thread thread_;
    int port_ = 0;
};

// A thin client of a running server process.
struct Client
{
    int port;
    std::string token;
    Answer call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return callService(port, method, path, body, token);
    }
    // Registers through the outbox, verifies and signs in; returns the access token (also kept).
    std::string signIn(korvila::testing::ServerProcess& server, const std::string& email)
    {
        EXPECT_EQ(call("POST", "/auth/register", Harness::credentials(email, strongPassword)).status, 200);
        auto code = server.latestCode(email);
        EXPECT_TRUE(code.starts_with("KVE1.")) << code;
        EXPECT_EQ(call("POST", "/auth/verifyCode", "{\"code\":\"" + code + "\"}").status, 200);
        auto login = call("POST", "/auth/login", Harness::credentials(email, strongPassword));
        EXPECT_EQ(login.status, 200) << login;
        token = login.str("accessToken");
        return token;
    }
    // Signs in (as above), sets up the business and its enrollment; returns the business id.
    std::string setUp(korvila::testing::ServerProcess& server, const std::string& email)
    {
        signIn(server, email);
        auto business = call("POST", "/api/account/business", "{\"name\":\"Pangkalan\"}");
        auto doc = json::Document::parse(business.body);
        std::string id(doc.root().get("business").get("id").asString());
        EXPECT_EQ(call("POST", "/api/vault/enrollment", "{\"bundle\":" + bundle(id) + "}").status, 200);
        return id;
    }
};

// A stream of 100 KB commits through the server on `port`, back to back from revision 0 on,
// until `finish()` or until the server stops answering: `acknowledged` counts the answered ones.
class CommitStream
{
public:
    CommitStream(int port, std::string token, std::string business)
    {
        thread_ = std::thread([this, port, token = std::move(token), business = std::move(business)] {
            struct Done
            {
                std::atomic<bool>& flag;
                ~Done() { flag = true; }
            } done{done_};
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(5);
            for (std::int64_t rev = 0; !stop_;) {
                auto body = commitBody("stream-" + std::to_string(rev), rev,
                                       envelope({business, "business-ledger", rev + 1, "document", 100000}));
                auto res = cli.Post("/api/vault/ledger", {{"Authorization", "Bearer " + token}}, body,
                                    "application/json");
                if (!res)
                    break;
                ASSERT_EQ(res->status, 200) << res->body;
                acknowledged_ = ++rev;
            }
        });
    }
    ~CommitStream()
    {
        if (thread_.joinable())
            finish();
    }
    CommitStream(const CommitStream&) = delete;
    CommitStream& operator=(const CommitStream&) = delete;

    // Waits (a minute at most) until `n` commits are acknowledged; false when the stream ended first.
    bool reach(std::int64_t n)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (acknowledged_ < n && !done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !done_;
    }
    // Stops the stream; returns the revisions acknowledged.
    std::int64_t finish()
    {
        stop_ = true;
        thread_.join();
        return acknowledged_;
    }

private:
    std::atomic<std::int64_t> acknowledged_{0};
    std::atomic<bool> stop_{false}, done_{false};
    std::thread thread_;
};

} // namespace korvila::server::test
