/*
 * Delivers service e-mail in one of two ways. `compose` builds a plain-text message with CRLF line
 * ends. `DevOutbox` writes that text to numbered files, while `SmtpMailer` uploads it through
 * libcurl. `MailQueue` runs e-mail jobs one at a time on a single worker thread: a job starts once
 * its start delay has passed, or at once when the queue is stopping.
 */
#include "Mailer.h"

#include "Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <fstream>
#include <iostream>

namespace korvila::server {

namespace {

std::string dateHeader()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::string compose(const std::string& from, const MailMessage& m)
{
    std::string text;
    text += "Date: " + dateHeader() + "\r\n";
    text += "From: " + from + "\r\n";
    text += "To: " + m.to + "\r\n";
    text += "Subject: " + m.subject + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=utf-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "\r\n";
    // Bare LF in the body becomes CRLF, so "a\nb" is sent as "a\r\nb".
    for (char c : m.body) {
        if (c == '\n')
            text += "\r\n";
        else
            text += c;
    }
    text += "\r\n";
    return text;
}

// Read state for libcurl's upload callback: the text to send and how much of it has gone.
struct Upload
{
    const std::string* text;
    std::size_t at = 0;
};

// libcurl calls this repeatedly and returning 0 ends the upload. For a 100-byte text and a 64-byte
// buffer it returns 64, then 36, then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    std::size_t n = std::min(size * count, up->text->size() - up->at);
    std::copy_n(up->text->data() + up->at, n, buffer);
    up->at += n;
    return n;
}

} // namespace

DevOutbox::DevOutbox(std::filesystem::path dir) : dir_(std::move(dir))
{
    std::filesystem::create_directories(dir_);
    // Continue numbering after the files already there so names stay in sending order.
    for (auto& entry : std::filesystem::directory_iterator(dir_)) {
        auto name = entry.path().filename().string();
        unsigned long n = std::strtoul(name.c_str(), nullptr, 10);
        next_ = std::max(next_, n + 1);
    }
}

void DevOutbox::send(const MailMessage& m)
{
    std::lock_guard lock(mutex_);
    char name[32];
    // With `next_` at 7 and kind "verify", the file is "000007-verify.eml".
    std::snprintf(name, sizeof name, "%06lu-", next_++);
    auto path = dir_ / (std::string(name) + m.kind + ".eml");
    auto tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << compose("korvila@localhost", m);
        if (!out)
            throw MailDeliveryError("cannot write the outbox file");
    }
    // The message is written under a temporary name and renamed, so the final name only ever
    // appears with complete contents.
    std::filesystem::rename(tmp, path);
    if (!m.code.empty())
        std::cout << "dev-outbox: " << m.kind << " code for " << m.to << ": " << m.code << std::endl;
    else
        std::cout << "dev-outbox: " << m.kind << " message for " << m.to << std::endl;
}

SmtpMailer::SmtpMailer(SmtpSettings settings) : settings_(std::move(settings))
{
    // libcurl needs its global setup before any easy handle is made.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void SmtpMailer::send(const MailMessage& m)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        throw MailDeliveryError("curl_easy_init failed");
    std::string text = compose(settings_.from, m);
    Upload up{&text};
    std::string from = "<" + settings_.from + ">";
    std::string to = "<" + m.to + ">";
    // The recipient list must outlive `curl_easy_perform`; it is freed only after the call.
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, which matters because it runs off the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // With `CURLUSESSL_ALL` delivery fails when the server offers no TLS; with `CURLUSESSL_TRY` it
    // continues in plain text.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, settings_.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    if (!settings_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        throw MailDeliveryError(std::string("SMTP delivery failed: ") + curl_easy_strerror(rc));
}

std::string smtpHost(const std::string& url)
{
    std::string rest;
    if (url.rfind("smtp://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("smtps://", 0) == 0)
        rest = url.substr(8);
    else
        return {};
    rest = rest.substr(0, rest.find('/'));
    if (rest.find('@') != std::string::npos)
        return {}; // credentials never go in the URL
    std::string host;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos)
            return {};
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

bool isLoopbackHost(const std::string& host)
{
    // A plain text match: any host starting with "127." counts, as do "localhost" and "::1".
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

MailQueue::MailQueue(std::size_t capacity, std::chrono::milliseconds startDelay)
    : capacity_(capacity), startDelay_(startDelay)
{
    // `worker_` is declared last, so the mutex, condition variables and queue already exist when
    // the thread starts.
    worker_ = std::thread([this] { work(); });
}

MailQueue::~MailQueue()
{
    stop();
}

bool MailQueue::push(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() >= capacity_)
            return false;
        jobs_.push_back(Queued{std::move(job), std::chrono::steady_clock::now() + startDelay_});
    }
    // Notified after the lock is released, so the woken worker does not block on it at once.
    wake_.notify_one();
    return true;
}

void MailQueue::drain()
{
    std::unique_lock lock(mutex_);
    // Both conditions are needed: the queue empties when the worker pops a job, before that job
    // has run.
    idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
}

void MailQueue::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // A second `stop()`, such as the destructor's after an explicit one, finds the thread already
    // joined and returns.
    if (worker_.joinable())
        worker_.join();
}

void MailQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            break; // stopping, and everything queued has run
        // While stopping, the delay is skipped so queued jobs run at once. Otherwise the thread
        // sleeps until the front job is due and then checks again from the top.
        if (!stopping_ && std::chrono::steady_clock::now() < jobs_.front().due) {
            wake_.wait_until(lock, jobs_.front().due, [this] { return stopping_; });
            continue;
        }
        auto job = std::move(jobs_.front().job);
        jobs_.pop_front();
        // Marks a job in progress so `drain()` keeps waiting while the lock is released for the
        // run.
        running_ = true;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            // A failed job (database or mail) is lost; the user can ask again. The message names
            // the failing step only, never the address or the code.
            log::error("mail", std::string("queued job failed: ") + e.what());
        } catch (...) {
            // Same as above for anything that is not a std::exception; the worker must go on.
            log::error("mail", "queued job failed");
        }
        lock.lock();
        running_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
    // Wakes any `drain()` caller on the way out, since no job will ever run again.
    running_ = false;
    idle_.notify_all();
}

} // namespace korvila::server
