// The real korvila-server binary: options and exit codes, the development outbox, HTTPS, a
// crash in the middle of commits, and SMTP against a local sink.

#include "TestSupport.h"
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvila::server::test {
namespace {

using korvila::testing::ServerProcess;

int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// True once something listens on the loopback port; used to poll for the SMTP sink to start.
bool accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST(Process, OptionsAndExitCodes)
{
    // Option parsing does not depend on the store, so a PostgreSQL run skips this test and it runs
    // only in the other run.
    if (TestStore::postgresRun())
        GTEST_SKIP() << "options, once";
    auto dir = tempDir();
    auto help = runServer({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--data", "--listen", "--tls-cert", "--tls-key", "--dev-outbox", "--smtp-url",
                               "--smtp-from", "--smtp-user", "--smtp-password-file", "--argon2-memory-kib"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    // A plain file where a data directory is expected makes one case below exit with 3.
    std::ofstream(dir + "/a-file") << "x";
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
    };
    const auto data = dir + "/data";
    // Exit codes as these cases show: 2 for bad or conflicting options, 3 for a store that cannot
    // be opened, 5 for unreadable TLS files, 6 for an unusable mail setup; 4, for a taken port, is
    // checked further down.
    const Case cases[] = {
        {{}, 2},
        {{"--data", data, "--frobnicate"}, 2},
        {{"--data", data, "--tls-cert", dir + "/cert.pem"}, 2},
        {{"--data", data, "--smtp-password", "secret"}, 2},
        {{"--data", data, "--dev-outbox", "--smtp-url", "smtp://127.0.0.1:25"}, 2},
        {{"--data", data, "--listen", "127.0.0.1"}, 2},
        {{"--data", data, "--listen", "127.0.0.1:70000"}, 2},
        {{"--data", data, "--argon2-passes", "0"}, 2},
        {{"--database", "mysql://localhost/korvila"}, 2},
        {{"--database", "sqlite:"}, 2},
        {{"--data", data, "--database", "sqlite:" + dir + "/other"}, 2},
        {{"--database", "sqlite:" + data, "--database", "postgresql://korvila@/korvila?host=/nonexistent"},
         2},
        {{"--database", "postgresql://korvila@/korvila?host=/nonexistent", "--dev-outbox"}, 2},
        {{"--database", "postgresql://korvila@/korvila?host=/nonexistent", "--listen", "127.0.0.1:0"}, 3},
        {{"--data", dir + "/a-file"}, 3},
        {{"--data", data, "--listen", "127.0.0.1:0", "--tls-cert", dir + "/none.pem", "--tls-key",
          dir + "/none.pem"},
         5},
        {{"--data", data, "--smtp-url", "http://mail.example.com"}, 6},
        {{"--data", data, "--smtp-url", "smtp://user:pw@mail.example.com", "--smtp-from", "a@example.com"},
         6},
        {{"--data", data, "--smtp-url", "smtp://mail.example.com", "--smtp-from", "a@example.com",
          "--smtp-user", "u"},
         6},
        {{"--data", data, "--smtp-url", "smtp://mail.example.com", "--smtp-from", "a@example.com",
          "--smtp-password-file", dir + "/missing"},
         6},
    };
    for (const auto& c : cases) {
        auto r = runServer(c.args, dir);
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
        // Every error message starts with the program name.
        EXPECT_TRUE(r.err.starts_with("korvila-server: ")) << shown << "\n" << r.err;
        // The --smtp-password case must not echo its value in the error output.
        EXPECT_EQ(r.err.find("secret"), std::string::npos);
    }

    // A taken port, and a data directory already served by another process.
    ServerProcess running;
    // Listening on the port of the running server fails with 4.
    EXPECT_EQ(
        runServer({"--data", data, "--listen", "127.0.0.1:" + std::to_string(running.port())}, dir).exitCode,
        4);
    // A second server on a data directory already in use exits with 3.
    EXPECT_EQ(runServer({"--data", running.dataDir().string(), "--listen", "127.0.0.1:0"}, dir).exitCode, 3);
    EXPECT_EQ(running.stop(), 0);
    std::filesystem::remove_all(dir);
}

TEST(Process, DevelopmentOutboxAndNothingSecretInTheLog)
{
    TestStore store("");
    ServerProcess server(store.serverOptions());
    // devOutbox stays at its default here, and the server says so on standard output.
    EXPECT_NE(server.output().find("DEVELOPMENT MODE"), std::string::npos);
    Client c{server.port(), ""};
    auto business = c.setUp(server, "rina@example.com");
    // Asked for with a capitalised address, the lookup still finds the code sent at the lower-case
    // registration.
    auto code = server.latestCode("RINA@example.com");
    // In development mode the code is printed to standard output; further down, standard error,
    // the log, is checked to hold no code.
    EXPECT_NE(server.output().find(code), std::string::npos) << "the code is shown on the console";
    EXPECT_EQ(server.mailCount(), 1u);

    auto login = c.call("POST", "/auth/login", Harness::credentials("rina@example.com", strongPassword));
    auto env = envelope({business, "business-ledger", 1});
    EXPECT_EQ(c.call("POST", "/api/vault/ledger", commitBody("q1", 0, env)).body, "{\"revision\":1}");
    // The ciphertext is kept so that vault content can be looked for in the output.
    auto ciphertext = json::Document::parse(env).root().get("ciphertext").asString();
    EXPECT_EQ(server.stop(), 0);

    // Both streams are searched for secrets; the request lines are read from standard error alone.
    auto log = server.output() + server.errors();
    // One line per request: time stamp, level, component, then method, path, status and time.
    EXPECT_TRUE(std::regex_search(
        server.errors(),
        std::regex(
            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z info http: POST /api/vault/ledger 200 [0-9.]+ms\n)")))
        << server.errors();
    for (const std::string& secret : {strongPassword, c.token, login.str("accessToken"),
                                      login.str("refreshToken"), std::string(ciphertext)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(server.errors().find(code), std::string::npos);
}

TEST(Process, Https)
{
    auto dir = tempDir();
    // The certificate and key are written to dir as cert.pem and key.pem; the client below trusts
    // only that certificate.
    ASSERT_TRUE(writeSelfSignedCertificate(dir));
    ServerProcess::Options options;
    options.extraArgs = {"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"};
    TestStore store("");
    ServerProcess server(store.serverOptions(options));
    EXPECT_TRUE(server.baseUrl().starts_with("https://127.0.0.1:"));

    httplib::SSLClient tls("127.0.0.1", server.port());
    tls.set_ca_cert_path((dir + "/cert.pem").c_str());
    tls.enable_server_certificate_verification(true);
    auto res = tls.Get("/api/account");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // A 401 without a token shows the request reached the service through TLS.
    EXPECT_EQ(res->status, 401);
    res = tls.Post("/auth/register", Harness::credentials("sari@example.com", strongPassword),
                   "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(5);
    auto refused = plain.Get("/api/account");
    // A plain HTTP request to the TLS port either fails or gets anything but the service's 401, so
    // no API answer goes out unencrypted; the read timeout keeps it from hanging.
    EXPECT_TRUE(!refused || refused->status != 401);
    std::filesystem::remove_all(dir);
}

// Killed with SIGKILL while commits stream in: after a restart every acknowledged revision is
// there, the store is intact and the service goes on.
TEST(Process, CrashDuringCommits)
{
    TestStore store("");
    ServerProcess server(store.serverOptions());
    Client c{server.port(), ""};
    auto business = c.setUp(server, "tari@example.com");

    CommitStream stream(server.port(), c.token, business);
    // The kill comes once the stream has reached 20 commits, or has stopped early; that case is
    // asserted only after the kill and finish, so an early return leaves neither the server nor
    // the writer running.
    const bool stoppedEarly = !stream.reach(20);
    server.kill();
    const auto acked = stream.finish();
    ASSERT_FALSE(stoppedEarly) << "the writer stopped before the kill";

    // The restart may bring a new port, so the client follows it.
    server.start();
    c.port = server.port();
    auto head = c.call("GET", "/api/vault/ledger");
    ASSERT_EQ(head.status, 200) << head;
    auto doc = json::Document::parse(head.body);
    auto revision = doc.root().get("revision").asInt64();
    // The commit in flight at the kill may or may not have landed; nothing acknowledged is lost.
    EXPECT_GE(revision, acked);
    EXPECT_LE(revision, acked + 1);
    // The stored envelope carries the same revision as the ledger head, so the head and its
    // content were written together.
    EXPECT_EQ(doc.root().get("envelope").get("revision").asInt64(), revision);
    // Committing on the found revision shows writes go on after the crash; the head then stands at
    // revision + 1.
    EXPECT_EQ(c.call("POST", "/api/vault/ledger",
                     commitBody("after", revision, envelope({business, "business-ledger", revision + 1})))
                  .status,
              200);
    EXPECT_EQ(server.stop(), 0);

    auto db = store.postgres() ? store.open() : openDatabase("sqlite:" + server.dataDir().string());
    auto tx = db->read();
    if (!store.postgres()) {
        // integrity_check exists only in SQLite and returns the single row ok when the file is
        // sound.
        auto check = tx.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok");
    }
    // The newest six revisions are all there (older ones are history the service trims).
    auto revs = tx.prepare("SELECT COUNT(*), MAX(revision) FROM ledger_revisions WHERE revision > ?");
    // With revision 30, the head is 31 after the extra commit, and revision > 25 must match 26
    // through 31: six rows, the largest 31.
    revs.bind(1, revision + 1 - 6);
    revs.step();
    EXPECT_EQ(revs.integer(0), 6);
    EXPECT_EQ(revs.integer(1), revision + 1);
}

TEST(Process, SmtpAgainstALocalSink)
{
    auto dir = tempDir();
    int smtpPort = freePort();
    // The child runs aiosmtpd, which stores each message as a file in a Maildir under dir;
    // _exit(127) is reached only if exec fails.
    pid_t sink = ::fork();
    if (sink == 0) {
        ::execl(PYTHON_EXECUTABLE, PYTHON_EXECUTABLE, "-m", "aiosmtpd", "-n", "-l",
                ("127.0.0.1:" + std::to_string(smtpPort)).c_str(), "-c", "aiosmtpd.handlers.Mailbox",
                (dir + "/maildir").c_str(), nullptr);
        ::_exit(127);
    }
    // Polls up to 500 times at 10 ms, about five seconds, until the sink accepts connections.
    for (int i = 0; i < 500 && !accepts(smtpPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The sink ends with the test, also when an assertion returns early.
    struct Sink
    {
        pid_t pid;
        ~Sink()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } sinkGuard{sink};
    ASSERT_TRUE(accepts(smtpPort)) << "aiosmtpd did not start";

    ServerProcess::Options options;
    // Mail goes by SMTP only; the outbox is off.
    options.devOutbox = false;
    options.extraArgs = {"--smtp-url", "smtp://127.0.0.1:" + std::to_string(smtpPort), "--smtp-from",
                         "korvila@example.com"};
    TestStore store("");
    ServerProcess server(store.serverOptions(options));
    Client c{server.port(), ""};
    EXPECT_EQ(
        c.call("POST", "/auth/register", Harness::credentials("umi@example.com", strongPassword)).status,
        200);
    // The mail goes out after the answer.
    std::string message;
    // Delivery comes after the answer, so the Maildir's new folder is polled for up to about ten
    // seconds; the error code covers a folder not yet made.
    for (int i = 0; i < 1000 && message.empty(); ++i) {
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(dir + "/maildir/new", ec))
            message += slurp(entry.path());
        if (message.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(message.find("To: umi@example.com"), std::string::npos) << message;
    std::smatch m;
    // The code has a fixed prefix and 43 characters from the URL-safe alphabet.
    ASSERT_TRUE(std::regex_search(message, m, std::regex("KVE1\\.[A-Za-z0-9_-]{43}"))) << message;
    EXPECT_EQ(c.call("POST", "/auth/verifyCode", "{\"code\":\"" + m.str() + "\"}").status, 200);

    ::kill(sink, SIGKILL);
    ::waitpid(sink, nullptr, 0);
    // The sink is already gone, so the guard must not kill or wait on its pid again.
    sinkGuard.pid = -1;
    // A failed delivery cannot change the answer (sent before the mail); it is logged.
    auto failed = c.call("POST", "/auth/forgotPassword", "{\"email\":\"umi@example.com\"}");
    EXPECT_EQ(failed.status, 200);
    // The failure reaches standard error some time after the answer, so it is polled for up to
    // about ten seconds.
    for (int i = 0; i < 1000 && server.errors().find("mail: delivery failed") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(server.errors().find("mail: delivery failed"), std::string::npos) << server.errors();
    // The log line names no recipient.
    EXPECT_EQ(server.errors().find("umi@example.com"), std::string::npos);
    server.stop();
    std::filesystem::remove_all(dir);
}

TEST(Process, NoMailConfigured)
{
    ServerProcess::Options options;
    options.devOutbox = false;
    TestStore store("");
    ServerProcess server(store.serverOptions(options));
    Client c{server.port(), ""};
    auto a = c.call("POST", "/auth/register", Harness::credentials("vivi@example.com", strongPassword));
    // With neither SMTP nor the outbox, registration is refused with 503 and a code that names the
    // cause.
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body, "{\"code\":\"EMAIL_NOT_CONFIGURED\"}");
}

} // namespace
} // namespace korvila::server::test
