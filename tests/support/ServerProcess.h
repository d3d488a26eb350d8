#pragma once
// Starts a real korvila-server for a test and stops it again. Header-only, POSIX.
//
//     korvila::testing::ServerProcess server;            // fresh temp data dir, --dev-outbox
//     QString base = QString::fromStdString(server.baseUrl());   // "http://127.0.0.1:PORT/"
//     ... register "ana@example.com" through the client ...
//     std::string code = server.latestCode("ana@example.com");   // "KVE1...."
//
// The server listens on an ephemeral loopback port (`--listen 127.0.0.1:0`; it prints
// "listening on 127.0.0.1:PORT" once it accepts requests, which the constructor waits for).
// E-mail goes to DATA/outbox (one file per message); `latestCode` reads the newest
// verification ("verify", KVE1.) or reset ("reset", KVR1.) code sent to an address; the server
// writes its mail after it answered, so `latestCode` waits (up to 10 s) for a first one. Password
// hashing runs at a tiny test cost unless `fastHashing` is false. The destructor stops the server
// (SIGTERM, then SIGKILL) and removes the temp directory. `kill()` ends it with SIGKILL and
// `start()` runs it again on the same data directory (for crash tests).
//
// The binary comes from the compile definition KORVILA_SERVER_BINARY; in CMake:
//     korvila_use_server_process(<test target>)   (defined in tests/server/CMakeLists.txt)
// Create the object on the test's main thread: the server is also killed when the thread that
// started it ends (so a crashed test leaves no server behind).

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvila::testing {

class ServerProcess
{
public:
    struct Options
    {
        bool devOutbox = true;
        bool fastHashing = true;
        bool rateLimits = true;
        // Further command-line arguments, e.g. {"--tls-cert", path, "--tls-key", path}.
        std::vector<std::string> extraArgs{};
        // Start automatically in the constructor.
        bool startNow = true;
    };

    ServerProcess() : ServerProcess(Options{}) {}
    explicit ServerProcess(Options options) : options_(std::move(options))
    {
        auto base = std::filesystem::temp_directory_path() / "korvila-server-XXXXXX";
        std::string pattern = base.string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("ServerProcess: mkdtemp failed");
        root_ = pattern;
        if (options_.startNow) {
            try {
                start();
            } catch (...) {
                std::error_code ec;
                std::filesystem::remove_all(root_, ec);
                throw;
            }
        }
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    ~ServerProcess()
    {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Starts the server (again) on the same data directory and waits until it listens.
    void start()
    {
        if (pid_ > 0)
            throw std::runtime_error("ServerProcess: already running");
        std::vector<std::string> args{KORVILA_SERVER_BINARY, "--data", dataDir().string(), "--listen",
                                      "127.0.0.1:0"};
        if (options_.devOutbox)
            args.push_back("--dev-outbox");
        if (options_.fastHashing)
            args.insert(args.end(), {"--argon2-memory-kib", "64", "--argon2-passes", "1"});
        if (!options_.rateLimits)
            args.push_back("--no-rate-limits");
        args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ++runs_;
        auto out = stdoutPath(), err = stderrPath();
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("ServerProcess: fork failed");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = ::open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || in < 0)
                ::_exit(127);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        pid_ = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch m;
            auto text = readFile(out);
            if (std::regex_search(text, m, listening)) {
                port_ = std::stoi(m[1].str());
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("ServerProcess: the server exited: " + readFile(err));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill();
        throw std::runtime_error("ServerProcess: the server did not start listening");
    }

    // Stops the server: SIGTERM, then SIGKILL after 5 s. Returns the exit status (or -1).
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill();
        return -1;
    }

    // Ends the server at once (SIGKILL), as a crash would.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:PORT/" ("https://..." when started with --tls-cert)
    std::string baseUrl() const
    {
        bool tls = std::find(options_.extraArgs.begin(), options_.extraArgs.end(), "--tls-cert") !=
                   options_.extraArgs.end();
        return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + "/";
    }
    std::filesystem::path dataDir() const { return root_ / "data"; }
    std::filesystem::path outboxDir() const { return dataDir() / "outbox"; }
    // What the server printed so far (start-up lines, outbox notices; never secrets but the
    // development outbox's codes).
    std::string output() const { return readFile(stdoutPath()); }
    std::string errors() const { return readFile(stderrPath()); }

    // The newest code of `kind` ("verify" or "reset") mailed to `email` (compared without regard
    // to case), or "" when none came within `wait`. Mail is written after the answer; a test that
    // expects a second code of the same kind waits for `mailCount` to rise first.
    std::string latestCode(const std::string& email, const std::string& kind = "verify",
                           std::chrono::milliseconds wait = std::chrono::seconds(10)) const
    {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto code = newestCode(email, kind);
            if (!code.empty() || std::chrono::steady_clock::now() >= deadline)
                return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits (up to 10 s) until the outbox holds at least `n` messages; false if it did not.
    bool waitForMail(std::size_t n) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mailCount() < n) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::string newestCode(const std::string& email, const std::string& kind) const
    {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(outboxDir(), ec))
            if (entry.path().filename().string().ends_with("-" + kind + ".eml"))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        static const std::regex code("KV[ER]1\\.[A-Za-z0-9_-]+");
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            auto text = readFile(*it);
            auto to = text.find("To: ");
            auto end = text.find("\r\n", to);
            if (to == std::string::npos || end == std::string::npos ||
                !sameAddress(text.substr(to + 4, end - to - 4), email))
                continue;
            std::smatch m;
            if (std::regex_search(text, m, code))
                return m.str();
        }
        return "";
    }

public:
    // Number of messages in the outbox.
    std::size_t mailCount() const
    {
        std::size_t n = 0;
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(outboxDir(), ec))
            n += entry.path().extension() == ".eml";
        return n;
    }

private:
    static std::string readFile(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool sameAddress(std::string a, std::string b)
    {
        auto lower = [](std::string& s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
        };
        lower(a);
        lower(b);
        return a == b;
    }
    std::filesystem::path stdoutPath() const { return root_ / ("stdout-" + std::to_string(runs_) + ".log"); }
    std::filesystem::path stderrPath() const { return root_ / ("stderr-" + std::to_string(runs_) + ".log"); }

    Options options_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
    int runs_ = 0;
};

} // namespace korvila::testing
