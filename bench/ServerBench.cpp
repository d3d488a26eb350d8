// Account service on loopback: commits per second and median commit latency with 8 clients
// (each on its own business) for 200 KB and 8 MiB envelopes, and ledger reads per second. The
// service runs in process with its production settings (Argon2id default cost, SQLite WAL with
// full sync); clients use keep-alive connections. One benchmark iteration is one batch; the
// reported time is the batch's wall time. BM_AnswerWith100SlowConnections measures anonymous
// requests while 100 slow or idle connections are open. For comparison, BM_SealLargestLedger
// is what a client at least spends to seal the largest ledger (AES-256-GCM and base64url of
// 8 MiB). BM_CommitProcesses runs korvila-server processes (SQLite: one; PostgreSQL: 1, 2 or 4
// on one database named by KORVILA_BENCH_POSTGRES, e.g. from scripts/pg-cluster.sh) with 8 or
// 32 clients spread over them, each client on its own business, committing 200 KB envelopes;
// it reports commits per second and the p50 and p99 latencies.

#include "Clock.h"
#include "Crypto.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "Postgres.h"
#include "SealedObjects.h"
#include "Service.h"
#include "Sqlite.h"
#include "support/ServerProcess.h"

#include "json/Json.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvila::server;
namespace json = korvila::json;

namespace {

// The number of accounts the shared fixture signs up, and the default number of committing
// clients.
constexpr int clients = 8;

// Keeps only the code of the most recent message. The mutex guards it because send and last can
// run on different threads. signUp relies on the latest code being the one for the account just
// registered, so sign-ups must run one at a time.
class CodeMailer : public Mailer
{
public:
    void send(const MailMessage& m) override
    {
        std::lock_guard lock(mutex_);
        last_ = m.code;
    }
    std::string last()
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    std::mutex mutex_;
    std::string last_;
};

// `revision` is the head the bench believes each ledger has. Commit bodies expect it, and it is
// advanced after each batch whether or not the commits succeeded.
struct Account
{
    std::string token;
    std::string business;
    std::int64_t revision = 0;
};

// A ledger envelope around a ciphertext made once (base64url), so large bodies are quick to build.
std::string envelopeText(const std::string& tenant, std::int64_t revision, const std::string& ciphertext)
{
    // The envelope holds the tenant, the kind "business-ledger", the revision and "document", with
    // the same ciphertext reused by every call.
    return test::envelope({tenant, "business-ledger", revision, "document", 0, ciphertext});
}

class Fixture
{
public:
    // mkdtemp replaces XXXXXX in place in `base`. Port 0 lets bind pick a free port. The server
    // thread must be running before signUp posts to it.
    Fixture()
    {
        auto base = (std::filesystem::temp_directory_path() / "korvila-server-bench-XXXXXX").string();
        if (!::mkdtemp(base.data()))
            throw std::runtime_error("mkdtemp");
        dir_ = base;
        db_ = std::make_unique<SqliteDatabase>(dir_ + "/korvila.sqlite3");
        Service::migrate(*db_);
        service_ = std::make_unique<Service>(*db_, &mailer_, clock_, ServiceOptions{Argon2Cost{}, false});
        HttpOptions options;
        options.port = 0;
        options.logRequests = false;
        http_ = std::make_unique<HttpServer>(*service_, options);
        port_ = http_->bind();
        thread_ = std::thread([this] { http_->run(); });
        for (int i = 0; i < clients; ++i)
            accounts_.push_back(signUp("bench" + std::to_string(i) + "@example.com"));
    }
    ~Fixture()
    {
        // stop must come before join, or the serving thread would not return. After this body,
        // members are destroyed in reverse order, so http_ and service_ go before db_, mailer_ and
        // clock_, which service_ refers to.
        http_->stop();
        thread_.join();
        std::filesystem::remove_all(dir_);
    }

    int port() const { return port_; }
    std::vector<Account>& accounts() { return accounts_; }

private:
    // A new connection on each call, used only during setup. The Authorization header is sent only
    // when a token is given.
    httplib::Result post(const std::string& path, const std::string& body, const std::string& token = "")
    {
        httplib::Client cli("127.0.0.1", port_);
        httplib::Headers h;
        if (!token.empty())
            h.emplace("Authorization", "Bearer " + token);
        return cli.Post(path, h, body, "application/json");
    }
    Account signUp(const std::string& email)
    {
        std::string creds = "{\"email\":\"" + email + "\",\"password\":\"a long bench password\"}";
        post("/auth/register", creds);
        // The code is mailed after the answer, from the mail queue.
        service_->drainMail();
        post("/auth/verifyCode", "{\"code\":\"" + mailer_.last() + "\"}");
        auto login = post("/auth/login", creds);
        // Only the login and enrollment answers are checked; the business answer's body is parsed
        // as it comes.
        if (!login || login->status != 200)
            throw std::runtime_error("bench sign-in failed");
        auto doc = json::Document::parse(login->body);
        Account a;
        a.token = std::string(doc.root().get("accessToken").asString());
        auto business = post("/api/account/business", "{\"name\":\"Bench\"}", a.token);
        auto b = json::Document::parse(business->body);
        a.business = std::string(b.root().get("business").get("id").asString());
        auto enrolled =
            post("/api/vault/enrollment", "{\"bundle\":" + test::bundle(a.business) + "}", a.token);
        if (!enrolled || enrolled->status != 200)
            throw std::runtime_error("bench enrollment failed");
        return a;
    }

    std::string dir_;
    SystemClock clock_;
    CodeMailer mailer_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<HttpServer> http_;
    std::thread thread_;
    int port_ = 0;
    std::vector<Account> accounts_;
};

// A function-local static, so every benchmark in this process shares one server and its eight
// accounts. The first benchmark to call it pays the sign-ups before its loop.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

double median(std::vector<double> v)
{
    // For an even count this picks the upper middle: with 4 values, index 2.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Each client posts its commit bodies back to back on one keep-alive connection to its port, all
// clients at once. Returns the wall time in seconds; `latencies` gets each commit's time (ms).
double postAll(const std::vector<std::vector<std::string>>& bodies,
               const std::function<int(std::size_t)>& portOf,
               const std::function<std::string(std::size_t)>& tokenOf, std::vector<double>& latencies,
               int& failures)
{
    // One thread per client, each with its own keep-alive connection. Latencies are merged under
    // `m` when a thread finishes, and failures are counted atomically. The wall time spans thread
    // start to the last join. A failed request still adds its latency.
    std::mutex m;
    std::atomic<int> failed{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < bodies.size(); ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", portOf(c));
            cli.set_keep_alive(true);
            // The 60 s timeouts leave room for 8 MiB bodies.
            cli.set_read_timeout(60);
            cli.set_write_timeout(60);
            httplib::Headers h{{"Authorization", "Bearer " + tokenOf(c)}};
            std::vector<double> mine;
            for (const auto& body : bodies[c]) {
                auto t0 = std::chrono::steady_clock::now();
                auto res = cli.Post("/api/vault/ledger", h, body, "application/json");
                mine.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (!res || res->status != 200)
                    ++failed;
            }
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads)
        t.join();
    failures = failed;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `active` clients (at most 8), each committing `perClient` revisions of its own ledger back to back.
void commitBatch(benchmark::State& state, std::size_t ciphertextBytes, int perClient, int active = clients)
{
    auto& f = fixture();
    // The random ciphertext is made once per run and reused in every body.
    auto ciphertext = base64url(randomBytes(ciphertextBytes));
    for (auto _ : state) {
        // Bodies are built before the clock starts: only the service's work is timed.
        std::vector<std::vector<std::string>> bodies(active);
        for (int c = 0; c < active; ++c) {
            auto& a = f.accounts()[static_cast<std::size_t>(c)];
            for (int i = 0; i < perClient; ++i) {
                // Bodies chain within a client: with revision 0 and 25 per client, they expect
                // heads 0 to 24 and write revisions 1 to 25, so they must be sent in order, as
                // postAll does on one connection.
                auto expected = a.revision + i;
                bodies[c].push_back(test::commitBody(newUuid(), expected,
                                                     envelopeText(a.business, expected + 1, ciphertext)));
            }
        }
        std::vector<double> latencies;
        int failures = 0;
        auto wall = postAll(
            bodies, [&](std::size_t) { return f.port(); },
            [&](std::size_t c) { return f.accounts()[c].token; }, latencies, failures);
        for (int c = 0; c < active; ++c)
            f.accounts()[static_cast<std::size_t>(c)].revision += perClient;
        if (failures > 0)
            state.SkipWithError("a commit failed");
        state.SetIterationTime(wall);
        // For example, 8 clients × 25 commits in 4 s gives 50 commits per second.
        state.counters["commits_per_s"] = active * perClient / wall;
        state.counters["median_latency_ms"] = median(latencies);
    }
}

void BM_Commit200KB(benchmark::State& state)
{
    // 200 KiB before base64url, which adds a third to the text.
    commitBatch(state, 200 * 1024, 25);
}
// Iterations(1) with Repetitions(3) times three separate batches. Revisions carry over between
// them because the fixture is shared.
BENCHMARK(BM_Commit200KB)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_Commit8MiB(benchmark::State& state)
{
    commitBatch(state, 8u * 1024u * 1024u, 2);
}
BENCHMARK(BM_Commit8MiB)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One client alone: what one commit of the largest ledger costs the service, end to end.
void BM_Commit8MiBOneClient(benchmark::State& state)
{
    // Only the first account commits, 4 times in a row.
    commitBatch(state, 8u * 1024u * 1024u, 4, 1);
}
BENCHMARK(BM_Commit8MiBOneClient)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// 8 clients reading their current ledger (the size committed last: run after the commits).
void BM_Read(benchmark::State& state)
{
    // Each read returns whatever head its account last committed, so the answer size depends on
    // which benchmark ran before this one.
    auto& f = fixture();
    constexpr int perClient = 25;
    for (auto _ : state) {
        std::atomic<int> failures{0};
        std::atomic<std::size_t> bytes{0};
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client cli("127.0.0.1", f.port());
                cli.set_keep_alive(true);
                cli.set_read_timeout(60);
                httplib::Headers h{
                    {"Authorization", "Bearer " + f.accounts()[static_cast<std::size_t>(c)].token}};
                for (int i = 0; i < perClient; ++i) {
                    auto res = cli.Get("/api/vault/ledger", h);
                    if (!res || res->status != 200)
                        ++failures;
                    else
                        bytes += res->body.size();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failures > 0)
            state.SkipWithError("a read failed");
        state.SetIterationTime(wall);
        state.counters["reads_per_s"] = clients * perClient / wall;
        // The average answer size per read, in units of 10^6 bytes.
        state.counters["answer_MB"] = static_cast<double>(bytes) / (clients * perClient) / 1e6;
    }
}

void BM_Read200KB(benchmark::State& state)
{
    // Make every ledger's head a 200 KB envelope first.
    auto& f = fixture();
    auto ciphertext = base64url(randomBytes(200 * 1024));
    // This extra commit's answer is not checked; the revision is advanced anyway.
    for (auto& a : f.accounts()) {
        httplib::Client cli("127.0.0.1", f.port());
        cli.Post(
            "/api/vault/ledger", {{"Authorization", "Bearer " + a.token}},
            test::commitBody(newUuid(), a.revision, envelopeText(a.business, a.revision + 1, ciphertext)),
            "application/json");
        ++a.revision;
    }
    BM_Read(state);
}
BENCHMARK(BM_Read200KB)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One client archiving `months` closed months of `ciphertextBytes` each and reading each back:
// what storing and opening one archived month costs, end to end on loopback.
void archiveMonths(benchmark::State& state, std::size_t ciphertextBytes, int months)
{
    auto& f = fixture();
    const auto& a = f.accounts().front();
    auto ciphertext = base64url(randomBytes(ciphertextBytes));
    // Shared by both archive benchmarks and all their repetitions, so every name is new: 0 gives
    // "2000-01" and 13 gives "2001-02".
    static int nextMonth = 0; // every write a month not archived yet
    for (auto _ : state) {
        std::vector<std::string> names, bodies;
        for (int i = 0; i < months; ++i, ++nextMonth) {
            char month[16];
            std::snprintf(month, sizeof month, "%04d-%02d", 2000 + nextMonth / 12, nextMonth % 12 + 1);
            names.emplace_back(month);
            bodies.push_back(test::archiveBody(month, test::envelope({a.business, "archive-" + names.back(),
                                                                      1, "document", 0, ciphertext})));
        }
        httplib::Client cli("127.0.0.1", f.port());
        cli.set_keep_alive(true);
        cli.set_read_timeout(60);
        cli.set_write_timeout(60);
        httplib::Headers h{{"Authorization", "Bearer " + a.token}};
        std::vector<double> writes, reads;
        int failures = 0;
        auto elapsedMs = [](auto since) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
                .count();
        };
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < months; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            auto written = cli.Post("/api/vault/archives", h, bodies[i], "application/json");
            writes.push_back(elapsedMs(t0));
            auto t1 = std::chrono::steady_clock::now();
            auto read = cli.Get("/api/vault/archives/" + names[i], h);
            reads.push_back(elapsedMs(t1));
            // A write counts as good only with 201 and a read only with 200. Each bool that fails
            // adds one.
            failures += !written || written->status != 201 || !read || read->status != 200;
        }
        auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failures > 0)
            state.SkipWithError("an archive write or read failed");
        state.SetIterationTime(wall);
        state.counters["median_write_ms"] = median(writes);
        state.counters["median_read_ms"] = median(reads);
    }
}

void BM_ArchiveMonth256KB(benchmark::State& state)
{
    // 12 months of 256 KiB, against 4 months of 1 MiB below.
    archiveMonths(state, 256 * 1024, 12);
}
BENCHMARK(BM_ArchiveMonth256KB)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_ArchiveMonth1MiB(benchmark::State& state)
{
    archiveMonths(state, 1024 * 1024, 4);
}
BENCHMARK(BM_ArchiveMonth1MiB)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// One anonymous request at a time (GET api/account, answered 401 without touching a ledger)
// while 100 connections from ten other loopback addresses are open: half idle, half stopped in
// the middle of their request head. The target is an answer within 1 s; the slow connections
// must cost the others nothing.
void BM_AnswerWith100SlowConnections(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        std::vector<int> slow;
        for (int i = 0; i < 100; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<std::uint32_t>(i / 10));
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(f.port()));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Odd-numbered connections send a request head with no closing blank line, so the
            // request never completes; even-numbered ones send nothing. MSG_NOSIGNAL avoids
            // SIGPIPE if the server has closed the socket.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && i % 2 == 1) {
                const char partial[] = "POST /auth/login HTTP/1.1\r\nHost: x\r\nX-Slow: 1\r\n";
                ::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
            }
            slow.push_back(fd);
        }
        // Gives the server time to accept the 100 connections before timing begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<double> latencies;
        int failures = 0;
        auto start = std::chrono::steady_clock::now();
        // 20 requests in turn, each on a new connection and without a token, so 401 is the
        // expected answer.
        for (int i = 0; i < 20; ++i) {
            httplib::Client cli("127.0.0.1", f.port());
            cli.set_read_timeout(30);
            auto t0 = std::chrono::steady_clock::now();
            auto res = cli.Get("/api/account");
            latencies.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (!res || res->status != 401)
                ++failures;
        }
        auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Closed only after timing, so the slow connections stay open for every measured request.
        for (int fd : slow)
            ::close(fd);
        if (failures > 0)
            state.SkipWithError("a request was not answered");
        state.SetIterationTime(wall);
        state.counters["median_latency_ms"] = median(latencies);
        // `latencies` always holds 20 values here, so max_element has an element to return.
        state.counters["max_latency_ms"] = *std::max_element(latencies.begin(), latencies.end());
    }
}
BENCHMARK(BM_AnswerWith100SlowConnections)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// What a client spends at least to seal the largest ledger: AES-256-GCM over 8 MiB plus the
// base64url text of the ciphertext (its JSON encoding comes on top).
void BM_SealLargestLedger(benchmark::State& state)
{
    // The key, the plaintext and the output buffer are made once. Each iteration pays a fresh
    // 12-byte nonce, a context, the encryption, the 16-byte tag and the base64url text. 8 MiB fits
    // in the int length.
    auto plain = randomBytes(8u * 1024u * 1024u);
    auto key = randomBytes(32);
    std::string out(plain.size(), '\0');
    unsigned char tag[16];
    for (auto _ : state) {
        auto nonce = randomBytes(12);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data()));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(base64url(out));
    }
}
BENCHMARK(BM_SealLargestLedger)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

// Several processes, as behind a load balancer.
class ProcessFixture
{
public:
    ProcessFixture(bool postgres, int processes, int clients)
    {
        korvila::testing::ServerProcess::Options options;
        options.rateLimits = false;
        options.extraArgs = {"--quiet"};
        // A schema named "bench" plus 12 hex characters of a hash of a new secret keeps each run's
        // tables apart. The server is pointed at it through the URI's options parameter, with '='
        // URL-encoded as %3D, after '?' or '&' depending on whether the URI already has a query.
        if (postgres) {
            base_ = std::getenv("KORVILA_BENCH_POSTGRES");
            schema_ = "bench" + sha256Hex(newSecret()).substr(0, 12);
            pg::Connection(base_).exec("CREATE SCHEMA " + schema_);
            options.extraArgs.push_back("--database");
            options.extraArgs.push_back(base_ + (base_.find('?') == std::string::npos ? "?" : "&") +
                                        "options=-csearch_path%3D" + schema_);
        }
        for (int i = 0; i < processes; ++i)
            servers_.push_back(std::make_unique<korvila::testing::ServerProcess>(options));
        for (int i = 0; i < clients; ++i)
            accounts_.push_back(signUp("proc" + std::to_string(i) + "@example.com"));
    }
    ~ProcessFixture()
    {
        // The server processes are stopped before their schema is dropped. CASCADE removes the
        // tables in it.
        servers_.clear();
        if (!schema_.empty())
            pg::Connection(base_).exec("DROP SCHEMA " + schema_ + " CASCADE");
    }
    // Clients are spread round-robin: with 4 processes, client 5 goes to process 1.
    int port(std::size_t client) const { return servers_[client % servers_.size()]->port(); }
    std::vector<Account>& accounts() { return accounts_; }

private:
    Account signUp(const std::string& email)
    {
        // All sign-ups go through the first process, and each verification code is read back from
        // that process with latestCode.
        auto& server = *servers_.front();
        httplib::Client cli("127.0.0.1", server.port());
        std::string creds = "{\"email\":\"" + email + "\",\"password\":\"a long bench password\"}";
        cli.Post("/auth/register", creds, "application/json");
        cli.Post("/auth/verifyCode", "{\"code\":\"" + server.latestCode(email) + "\"}", "application/json");
        auto login = cli.Post("/auth/login", creds, "application/json");
        if (!login || login->status != 200)
            throw std::runtime_error("bench sign-in failed");
        Account a;
        a.token = std::string(json::Document::parse(login->body).root().get("accessToken").asString());
        httplib::Headers h{{"Authorization", "Bearer " + a.token}};
        auto business = cli.Post("/api/account/business", h, "{\"name\":\"Bench\"}", "application/json");
        a.business =
            std::string(json::Document::parse(business->body).root().get("business").get("id").asString());
        auto enrolled = cli.Post("/api/vault/enrollment", h, "{\"bundle\":" + test::bundle(a.business) + "}",
                                 "application/json");
        if (!enrolled || enrolled->status != 200)
            throw std::runtime_error("bench enrollment failed");
        return a;
    }

    std::string base_, schema_;
    std::vector<std::unique_ptr<korvila::testing::ServerProcess>> servers_;
    std::vector<Account> accounts_;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Index floor(p × n), capped at n − 1: with 128 latencies, p = 0.99 gives index 126 and p =
    // 0.5 gives 64.
    return v.empty() ? 0
                     : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Arguments: engine (0 SQLite, 1 PostgreSQL), processes, clients.
void BM_CommitProcesses(benchmark::State& state)
{
    const bool postgres = state.range(0) == 1;
    const auto processes = static_cast<int>(state.range(1));
    const auto active = static_cast<int>(state.range(2));
    const char* uri = std::getenv("KORVILA_BENCH_POSTGRES");
    if (postgres && (!uri || !*uri)) {
        state.SkipWithError("set KORVILA_BENCH_POSTGRES (scripts/pg-cluster.sh start DIR prints one)");
        return;
    }
    // The processes are built each time the function runs, so each repetition starts with new
    // servers. Startup falls outside the manually timed wall.
    ProcessFixture f(postgres, processes, active);
    // 8 clients × 16 commits = 128, and 32 × 6 = 192 commits per batch.
    const int perClient = active <= 8 ? 16 : 6;
    const auto ciphertext = base64url(randomBytes(200 * 1024));
    for (auto _ : state) {
        std::vector<std::vector<std::string>> bodies(static_cast<std::size_t>(active));
        for (std::size_t c = 0; c < bodies.size(); ++c) {
            auto& a = f.accounts()[c];
            for (int i = 0; i < perClient; ++i)
                bodies[c].push_back(test::commitBody(
                    newUuid(), a.revision + i, envelopeText(a.business, a.revision + i + 1, ciphertext)));
        }
        std::vector<double> latencies;
        int failures = 0;
        const auto wall = postAll(
            bodies, [&](std::size_t c) { return f.port(c); },
            [&](std::size_t c) { return f.accounts()[c].token; }, latencies, failures);
        // Every account is advanced, since every client committed perClient revisions.
        for (auto& a : f.accounts())
            a.revision += perClient;
        if (failures > 0)
            state.SkipWithError("a commit failed");
        state.SetIterationTime(wall);
        state.counters["commits_per_s"] = active * perClient / wall;
        state.counters["p50_ms"] = percentile(latencies, 0.5);
        state.counters["p99_ms"] = percentile(latencies, 0.99);
    }
}
// SQLite runs only with one process, while PostgreSQL runs with 1, 2 and 4 processes, each case
// with 8 and 32 clients.
BENCHMARK(BM_CommitProcesses)
    ->ArgNames({"postgres", "processes", "clients"})
    ->Args({0, 1, 8})
    ->Args({0, 1, 32})
    ->Args({1, 1, 8})
    ->Args({1, 1, 32})
    ->Args({1, 2, 8})
    ->Args({1, 2, 32})
    ->Args({1, 4, 8})
    ->Args({1, 4, 32})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
