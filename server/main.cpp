// korvila-server: the account service. See `korvila-server --help`.
//
// For tests: `--listen 127.0.0.1:0` binds a free loopback port and prints it as one line
// "listening on 127.0.0.1:PORT" on standard output once requests are accepted.

#include "HttpServer.h"
#include "Mailer.h"
#include "Service.h"
#include "Store.h"
#include "StoreCopy.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvila::server;

namespace {

// The process's exit codes, one per start-up stage that can fail; each call to die passes the code
// of its stage, and the usage text lists the same numbers.
enum Exit
{
    exitOk = 0,
    exitUsage = 2,   // bad or conflicting options
    exitData = 3,    // data directory or database unusable
    exitListen = 4,  // address unusable
    exitTls = 5,     // certificate or key unusable
    exitMail = 6,    // e-mail settings unusable
    exitRuntime = 1, // anything after start-up
};

// Printed on --help; every option named here must also be handled in parse, which exits with
// exitUsage on any name it does not know.
const char* const usage = R"(korvila-server: the Korvila account service

Usage: korvila-server --data DIR [options]
       korvila-server --database postgresql://... [--data DIR] [options]

  --data DIR                 directory of the database (created if missing; one server per directory)
  --database sqlite:DIR      the same as --data DIR
  --database postgresql://USER@HOST/DB
                             keep the data in PostgreSQL (a libpq URI; put a password in ~/.pgpass
                             or PGPASSWORD, not here); several servers may share the database.
                             --data DIR is then needed only for --dev-outbox
  --copy-into LOCATION       copy this service's data (accounts, sessions, businesses, enrollments,
                             ledgers with their history, archives) into an empty database
                             (sqlite:DIR or postgresql://...), check every table's row count and
                             hash on both sides, and exit; run it while no server uses the data
  --listen HOST:PORT         address to listen on (default 127.0.0.1:8787; [::1]:PORT for IPv6;
                             port 0 picks a free port; the line "listening on HOST:PORT" is printed
                             on standard output once requests are accepted)
  --tls-cert FILE            PEM certificate chain: serve HTTPS (needs --tls-key)
  --tls-key FILE             PEM private key of the certificate
  --dev-outbox               DEVELOPMENT ONLY: write every e-mail as a file under DIR/outbox and print
                             its code on standard output instead of sending it
  --smtp-url URL             send e-mail through SMTP: smtp://host:port (STARTTLS is required unless
                             the host is loopback) or smtps://host:port
  --smtp-from ADDRESS        sender address (required with --smtp-url)
  --smtp-user NAME           SMTP user name
  --smtp-password-file FILE  file holding the SMTP password (or set KORVILA_SMTP_PASSWORD); the
                             password is never taken from the command line
  --argon2-memory-kib N      Argon2id memory cost in KiB (default 19456, i.e. 19 MiB)
  --argon2-passes N          Argon2id passes (default 2)
  --ledger-quota-kib N       sealed ledger bytes (in KiB) one business may keep, history included
                             (default 65536, i.e. 64 MiB; a commit that does not fit with the
                             current revision is answered 507 "STORAGE_QUOTA_EXCEEDED")
  --no-rate-limits           TESTING ONLY: turn the attempt limits off
  --threads N                workers that run requests (default 32)

HTTP limits (see server/README.md):
  --max-header-bytes N       request line and headers together, in bytes (default 16384); over it: 431
  --max-header-lines N       header lines per request (default 64); over it: 431
  --header-timeout S         seconds for the whole request head to arrive, counted from the
                             connection's opening or the first byte of a request (default 10)
  --idle-timeout S           seconds a kept-alive connection may wait for its next request (default 15)
  --body-grace S             seconds before the minimum transfer rate applies (default 10)
  --min-body-rate N          bytes per second a body and an answer must average after the grace
                             (default 4096)
  --max-connections N        open connections in all (default 1000)
  --max-connections-per-address N
                             open connections per client address, an IPv6 client counting
                             as its /64 network (default 32)
  --trusted-proxy ADDRESS    the reverse proxy's address: its connections are not capped per address
                             and the last X-Forwarded-For entry it sends is the client address
                             (X-Forwarded-For is ignored without this option)
  --quiet                    do not log one line per request
  --help                     show this text

Without --dev-outbox or --smtp-url the e-mail endpoints answer 503 "EMAIL_NOT_CONFIGURED".

Exit codes: 0 after --help or a clean stop (SIGINT, SIGTERM); 2 bad options; 3 data directory or
database unusable; 4 address unusable; 5 TLS certificate or key unusable; 6 e-mail settings
unusable; 1 any other failure.
)";

// Everything parse gathers from the command line; after parse, data or postgres is set, and the
// SQLite form of --database has been folded into data.
struct Options
{
    std::string data;
    // A PostgreSQL URI; empty for SQLite in `data`.
    std::string postgres;
    std::string listen = "127.0.0.1:8787";
    std::string tlsCert, tlsKey;
    bool devOutbox = false;
    std::string smtpUrl, smtpFrom, smtpUser, smtpPasswordFile;
    Argon2Cost argon2;
    bool rateLimits = true;
    std::int64_t ledgerQuotaBytes = defaultLedgerQuotaBytes;
    bool quiet = false;
    HttpOptions http;
    // Where --copy-into moves the data; empty to serve.
    std::string copyInto;
};

// std::exit does not unwind the stack, so destructors of the caller's locals do not run; callers
// rely on die never returning.
[[noreturn]] void die(int code, const std::string& message)
{
    std::cerr << "korvila-server: " << message << std::endl;
    std::exit(code);
}

// Accepts only a decimal number that fills the whole text and lies in [min, max]. For example,
// "32" for --threads passes, "32x" stops with used == 2, and "0" is below min 1; each failure
// exits with exitUsage and names the range.
std::uint32_t parseCount(const std::string& option, const std::string& text, std::uint32_t min,
                         std::uint32_t max)
{
    try {
        std::size_t used = 0;
        auto n = std::stoul(text, &used);
        if (used == text.size() && n >= min && n <= max)
            return static_cast<std::uint32_t>(n);
    } catch (const std::logic_error&) {
        // Not a number, or out of range (std::stoul): the usage error below says what is wanted.
    }
    die(exitUsage,
        option + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
}

// True only for a literal IPv4 or IPv6 address, since inet_pton does no name lookup; the buffer is
// sized for IPv6, the larger of the two.
bool isNumericAddress(const std::string& text)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

// Walks the arguments once, each value option taking the next argument through value().
// Combinations are checked after the loop, so their order on the command line does not matter.
Options parse(int argc, char** argv)
{
    Options o;
    std::string sqliteData;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        // Advances i past the value it returns, so the loop's ++i lands on the next option; at the
        // end of the arguments it exits and names the option.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                die(exitUsage, a + " needs a value (see --help)");
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            std::exit(exitOk);
        } else if (a == "--data") {
            o.data = value();
        } else if (a == "--database") {
            auto location = value();
            // A PostgreSQL URI is kept as given, while "sqlite:DIR" with a non-empty DIR is held
            // in sqliteData so that it can be reconciled with --data after the loop.
            if (isPostgresLocation(location))
                o.postgres = location;
            else if (location.starts_with("sqlite:") && location.size() > 7)
                sqliteData = location.substr(7);
            else
                die(exitUsage, "--database wants sqlite:DIR or postgresql://...");
        } else if (a == "--copy-into") {
            // Only the form is checked here; the location is opened in main, in copy mode.
            o.copyInto = value();
            if (!isPostgresLocation(o.copyInto) &&
                !(o.copyInto.starts_with("sqlite:") && o.copyInto.size() > 7))
                die(exitUsage, "--copy-into wants sqlite:DIR or postgresql://...");
        } else if (a == "--listen") {
            o.listen = value();
        } else if (a == "--tls-cert") {
            o.tlsCert = value();
        } else if (a == "--tls-key") {
            o.tlsKey = value();
        } else if (a == "--dev-outbox") {
            o.devOutbox = true;
        } else if (a == "--smtp-url") {
            o.smtpUrl = value();
        } else if (a == "--smtp-from") {
            o.smtpFrom = value();
        } else if (a == "--smtp-user") {
            o.smtpUser = value();
        } else if (a == "--smtp-password-file") {
            o.smtpPasswordFile = value();
        } else if (a == "--smtp-password") {
            // --smtp-password is recognised only to refuse it with guidance instead of the generic
            // unknown-option message.
            die(exitUsage, "the SMTP password is never taken from the command line: use --smtp-password-file "
                           "or KORVILA_SMTP_PASSWORD");
        } else if (a == "--argon2-memory-kib") {
            o.argon2.memoryKiB = parseCount(a, value(), 8, 4u * 1024u * 1024u);
        } else if (a == "--argon2-passes") {
            o.argon2.passes = parseCount(a, value(), 1, 64);
        } else if (a == "--ledger-quota-kib") {
            // Given in KiB and stored in bytes. For example, the minimum 64 gives 65536 bytes, and
            // the maximum of 67108864 KiB (64 GiB) gives 68719476736 bytes; widening to int64
            // before the multiplication keeps that from overflowing 32 bits.
            o.ledgerQuotaBytes = std::int64_t{parseCount(a, value(), 64, 64u * 1024u * 1024u)} * 1024;
        } else if (a == "--no-rate-limits") {
            o.rateLimits = false;
        } else if (a == "--threads") {
            o.http.threads = static_cast<int>(parseCount(a, value(), 1, 1024));
        } else if (a == "--max-header-bytes") {
            o.http.maxHeaderBytes = parseCount(a, value(), 1024, 1024 * 1024);
        } else if (a == "--max-header-lines") {
            o.http.maxHeaderLines = parseCount(a, value(), 8, 10000);
        } else if (a == "--header-timeout") {
            o.http.headerTimeoutSeconds = static_cast<int>(parseCount(a, value(), 1, 3600));
        } else if (a == "--idle-timeout") {
            o.http.idleTimeoutSeconds = static_cast<int>(parseCount(a, value(), 1, 3600));
        } else if (a == "--body-grace") {
            o.http.bodyGraceSeconds = static_cast<int>(parseCount(a, value(), 1, 3600));
        } else if (a == "--min-body-rate") {
            o.http.minBytesPerSecond = parseCount(a, value(), 1, 1u << 30);
        } else if (a == "--max-connections") {
            o.http.maxConnections = static_cast<int>(parseCount(a, value(), 1, 1000000));
        } else if (a == "--max-connections-per-address") {
            o.http.maxConnectionsPerAddress = static_cast<int>(parseCount(a, value(), 1, 1000000));
        } else if (a == "--trusted-proxy") {
            o.http.trustedProxy = value();
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            die(exitUsage, "unknown option " + a + " (see --help)");
        }
    }
    // The comparison is on the text, so "dir" and "./dir" count as two folders and are refused.
    if (!sqliteData.empty()) {
        if (!o.data.empty() && o.data != sqliteData)
            die(exitUsage, "--data and --database sqlite:DIR name two folders");
        o.data = sqliteData;
    }
    if (!sqliteData.empty() && !o.postgres.empty())
        die(exitUsage, "choose one --database");
    if (o.data.empty() && o.postgres.empty())
        die(exitUsage, "--data DIR or --database is required (see --help)");
    // The outbox is written under the data directory, which a PostgreSQL setup need not have.
    if (o.data.empty() && o.devOutbox)
        die(exitUsage, "--dev-outbox needs --data DIR for the outbox");
    if (o.tlsCert.empty() != o.tlsKey.empty())
        die(exitUsage, "--tls-cert and --tls-key go together");
    // Only a literal address is accepted because the proxy is recognised by its connection's
    // address.
    if (!o.http.trustedProxy.empty() && !isNumericAddress(o.http.trustedProxy))
        die(exitUsage, "--trusted-proxy wants a numeric IPv4 or IPv6 address");
    if (o.devOutbox && !o.smtpUrl.empty())
        die(exitUsage, "choose one of --dev-outbox and --smtp-url");
    // Any SMTP detail without --smtp-url is refused, so an incomplete setup is not silently
    // ignored.
    if (o.smtpUrl.empty() && (!o.smtpFrom.empty() || !o.smtpUser.empty() || !o.smtpPasswordFile.empty()))
        die(exitUsage, "the --smtp-* options need --smtp-url");
    return o;
}

// "host:port", "[v6]:port".
std::pair<std::string, int> splitListen(const std::string& text)
{
    // A bracketed host is IPv6: the text between the brackets is the host and the text after "]:"
    // is the port, so "[::1]:8080" gives "::1" and 8080.
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            die(exitUsage, "--listen wants HOST:PORT or [IPv6]:PORT, not " + text);
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // rfind and find must meet at the same colon, so exactly one colon is allowed; an
        // unbracketed "::1:80" is refused, and so is an empty host such as ":80" (colon == 0).
        auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0 || text.find(':') != colon)
            die(exitUsage, "--listen wants HOST:PORT or [IPv6]:PORT, not " + text);
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Port 0 is allowed and leaves the choice of port to bind; an empty port text fails in stoul
    // and exits with exitUsage.
    return {host, static_cast<int>(parseCount("the port of --listen", port, 0, 65535))};
}

// Reads the file as bytes and strips only trailing CR and LF, so a file saved with a final newline
// yields the bare password while spaces stay part of it.
std::string readSecretFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die(exitMail, "cannot read the SMTP password file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // Options are parsed first, so a bad command line exits before any directory, lock or database
    // is touched.
    auto o = parse(argc, argv);
    auto [host, port] = splitListen(o.listen);

    // Signals are taken by one thread so the server stops cleanly.
    sigset_t stopSignals;
    // Blocked before any other thread exists, so every thread started later inherits the mask and
    // only the waiter's sigwait receives SIGINT and SIGTERM.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A parent may have left them ignored, and an ignored signal never reaches sigwait.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed connection then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    namespace fs = std::filesystem;
    fs::path dir(o.data);
    if (!o.data.empty()) {
        std::error_code ec;
        // With an error code, create_directories reports instead of throwing; an existing path
        // that is not a directory is caught by is_directory.
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir))
            die(exitData, "cannot create the data directory " + o.data + (ec ? ": " + ec.message() : ""));
        ::chmod(dir.c_str(), 0700);
    }
    // One server per SQLite directory: the database is only ever opened by this process.
    // PostgreSQL is shared: its servers keep what they must agree on in the database.
    if (o.postgres.empty()) {
        // lockFd is never closed here, so the lock is held until the process ends. LOCK_NB makes a
        // second server on the same directory fail at once instead of waiting, and O_CLOEXEC keeps
        // the descriptor out of child processes.
        int lockFd = ::open((dir / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
            die(exitData, "another korvila-server is using " + o.data);
    }
    // Copy mode runs after the lock is taken, so no server on the same SQLite directory is running
    // during the copy, and it exits without serving. A std::exception from opening, copying or
    // verifying exits with exitData.
    if (!o.copyInto.empty()) {
        try {
            // The source is the same database the server would otherwise serve.
            auto source = openDatabase(o.postgres.empty() ? "sqlite:" + o.data : o.postgres);
            auto target = openDatabase(o.copyInto);
            // One line per table with its row count and hash, printed only after copyStore has
            // returned, that is, after verification.
            for (const CopiedTable& t : copyStore(*source, *target))
                std::cout << t.name << ": " << t.rows << " rows, sha256 " << t.sha256 << "\n";
            std::cout << "copied and verified" << std::endl;
            std::exit(exitOk);
        } catch (const std::exception& e) {
            die(exitData, std::string("copy failed: ") + e.what());
        }
    }

    std::unique_ptr<Mailer> mailer;
    if (o.devOutbox) {
        try {
            mailer = std::make_unique<DevOutbox>(dir / "outbox");
        } catch (const std::exception& e) {
            die(exitData, std::string("cannot create the outbox: ") + e.what());
        }
        std::cout << "DEVELOPMENT MODE: e-mail is not sent; messages go to " << (dir / "outbox").string()
                  << " and their codes are printed here" << std::endl;
    } else if (!o.smtpUrl.empty()) {
        // An empty host name is how a malformed or credential-bearing URL is turned away here.
        auto smtpHostName = smtpHost(o.smtpUrl);
        if (smtpHostName.empty())
            die(exitMail, "--smtp-url wants smtp://host:port or smtps://host:port without credentials");
        if (o.smtpFrom.empty())
            die(exitMail, "--smtp-url needs --smtp-from");
        // The last flag is set only for a non-loopback SMTP host, matching the usage rule that
        // STARTTLS is required except on loopback; the password starts empty and is filled in
        // below.
        SmtpSettings smtp{o.smtpUrl, o.smtpFrom, o.smtpUser, "", !isLoopbackHost(smtpHostName)};
        // A password file takes precedence over KORVILA_SMTP_PASSWORD. With neither, the password
        // stays empty, which is refused only when a user name is given.
        if (!o.smtpPasswordFile.empty())
            smtp.password = readSecretFile(o.smtpPasswordFile);
        else if (const char* env = std::getenv("KORVILA_SMTP_PASSWORD"))
            smtp.password = env;
        if (!o.smtpUser.empty() && smtp.password.empty())
            die(exitMail, "--smtp-user needs a password in --smtp-password-file or KORVILA_SMTP_PASSWORD");
        mailer = std::make_unique<SmtpMailer>(std::move(smtp));
        std::cout << "e-mail: SMTP through " << smtpHostName << std::endl;
    } else {
        std::cout << "e-mail: not configured; registration and password reset answer 503" << std::endl;
    }
    // Compares with a default-constructed Argon2Cost, so the warning follows the defaults wherever
    // they are defined.
    if (o.argon2.memoryKiB < Argon2Cost{}.memoryKiB || o.argon2.passes < Argon2Cost{}.passes)
        std::cout << "WARNING: Argon2id cost below the default; for tests only" << std::endl;
    if (!o.rateLimits)
        std::cout << "WARNING: attempt limits are off; for tests only" << std::endl;

    std::unique_ptr<Database> db;
    try {
        // Migration runs before the service is built, so the service always starts on the current
        // schema; any failure is reported as unusable data.
        db = openDatabase(o.postgres.empty() ? "sqlite:" + o.data : o.postgres);
        Service::migrate(*db);
    } catch (const std::exception& e) {
        die(exitData, std::string("cannot open the database: ") + e.what());
    }
    SystemClock clock;
    Service service(*db, mailer.get(), clock, ServiceOptions{o.argon2, o.rateLimits, o.ledgerQuotaBytes});

    // The parsed HTTP limits are kept, and the address, TLS files and logging switch are added on
    // top of them.
    HttpOptions http = o.http;
    http.host = host;
    http.port = port;
    http.tlsCert = o.tlsCert;
    http.tlsKey = o.tlsKey;
    http.logRequests = !o.quiet;
    std::unique_ptr<HttpServer> server;
    try {
        // Any failure while constructing the server is reported with the TLS exit code.
        server = std::make_unique<HttpServer>(service, http);
    } catch (const std::exception& e) {
        die(exitTls, e.what());
    }
    int bound = 0;
    try {
        // bind returns the port actually bound, which differs from the requested one when port 0
        // was asked for.
        bound = server->bind();
    } catch (const std::exception& e) {
        die(exitListen, e.what());
    }
    bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
    if (!loopback && !server->tls())
        std::cout << "WARNING: plain HTTP on a non-loopback address; use --tls-cert/--tls-key" << std::endl;
    // The URI is not repeated: it may carry a password.
    std::cout << "serving " << (server->tls() ? "https" : "http") << " with data in "
              << (o.postgres.empty() ? dir.string() : std::string("PostgreSQL")) << std::endl;
    // An IPv6 host is printed in brackets, e.g. "listening on [::1]:8787", so the line can be used
    // again as a --listen value.
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "listening on " << shown << ":" << bound << std::endl;

    // Waits for SIGINT or SIGTERM and then stops the server, which makes run return on the main
    // thread; server outlives this thread because the thread is joined below.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->stop();
    });
    // Blocks here until the server stops, by signal or otherwise.
    server->run();
    // run() also returns when the server stops for another reason; wake the waiter then.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The SIGTERM sent just above is blocked in every thread, so a waiter still in sigwait
    // consumes it and ends instead of the process being killed.
    waiter.join();
    std::cout << "stopped" << std::endl;
    return exitOk;
}
