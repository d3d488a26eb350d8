#pragma once
// Outgoing e-mail: the development outbox (files plus the console) or SMTP through libcurl.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvila::server {

struct MailMessage
{
    std::string to;
    std::string subject;
    std::string body;
    // "verify", "reset" or "notice"; names the outbox file.
    std::string kind;
    // The code the message carries, if any; the outbox shows it on the console.
    std::string code;
};

class MailDeliveryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Mailer
{
public:
    virtual ~Mailer() = default;
    // Throws MailDeliveryError when the message could not be handed over.
    virtual void send(const MailMessage& message) = 0;
};

// Development only: each message becomes a file DIR/outbox/NNNNNN-kind.eml and its code is printed
// on standard output.
class DevOutbox : public Mailer
{
public:
    explicit DevOutbox(std::filesystem::path dir);
    void send(const MailMessage& message) override;

private:
    std::filesystem::path dir_;
    std::mutex mutex_;
    unsigned long next_ = 1;
};

struct SmtpSettings
{
    std::string url; // smtp://host:port or smtps://host:port
    std::string from;
    std::string user;
    std::string password;
    bool requireTls = true;
};

class SmtpMailer : public Mailer
{
public:
    explicit SmtpMailer(SmtpSettings settings);
    void send(const MailMessage& message) override;

private:
    SmtpSettings settings_;
};

// The work of the e-mail endpoints (looking the address up, storing a code, sending the mail) runs
// here, on one worker thread, after the answer has gone: the answer then takes the same time
// whether or not the address has an account, and a slow mail server holds no request open.
// A job starts no earlier than `startDelay` after it was queued, so that its work (a synced
// database write, the mail) does not compete with sending the answer it belongs to. The
// destructor (or `stop()`) runs what is queued, without the delay, before it returns.
class MailQueue
{
public:
    using Job = std::function<void()>;
    explicit MailQueue(std::size_t capacity = 1000,
                       std::chrono::milliseconds startDelay = std::chrono::milliseconds(20));
    ~MailQueue();
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // False when the queue is full or stopped (the job is not run).
    bool push(Job job);
    // Waits until every job queued so far has run.
    void drain();
    // Runs what is queued, then ends the worker; later pushes are refused.
    void stop();

private:
    void work();
    struct Queued
    {
        Job job;
        std::chrono::steady_clock::time_point due;
    };
    std::size_t capacity_;
    std::chrono::milliseconds startDelay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Queued> jobs_;
    bool running_ = false; // a job is being run
    bool stopping_ = false;
    std::thread worker_;
};

// The host of an smtp:// or smtps:// URL, lower case; empty when the URL is not one.
std::string smtpHost(const std::string& url);
bool isLoopbackHost(const std::string& host);

} // namespace korvila::server
