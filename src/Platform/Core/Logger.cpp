/*
 * Passes each message as a record to one process-wide sink, which a mutex guards and which becomes
 * a stderr sink at first use. The sink pointer is copied out under that mutex and written to after
 * its release, so a slow write does not hold up a swap and a replaced sink lives until the calls
 * using it end. Both sinks here take a mutex of their own while writing.
 */
#include "Platform/Core/Logger.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/Text/Utf8.hpp"

namespace veltro {

namespace {

std::mutex gSinkMutex;
std::shared_ptr<LogSink> gSink;

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Notice: return "notice";
        case LogLevel::Error: return "error";
    }
    return "?";
}

}  // namespace

StderrLogSink::StderrLogSink() : minimum_(LogLevel::Notice) {
    // An unset or unknown value keeps the Notice default. The comparison is case-sensitive, so
    // "DEBUG" changes nothing.
    if (const char* env = std::getenv("VELTRO_LOG_LEVEL")) {
        if (std::strcmp(env, "debug") == 0) minimum_ = LogLevel::Debug;
        else if (std::strcmp(env, "info") == 0) minimum_ = LogLevel::Info;
        else if (std::strcmp(env, "notice") == 0) minimum_ = LogLevel::Notice;
        else if (std::strcmp(env, "error") == 0) minimum_ = LogLevel::Error;
    }
}

void StderrLogSink::write(const LogRecord& record) {
    // minimum_ is set only in the constructor, so it can be read before locking. With Notice (2),
    // an Info record (1) is dropped and an Error record (3) passes.
    if (record.level < minimum_) return;
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "[%s] %s %s: %s\n", levelName(record.level), Logger::kSubsystem, record.category.c_str(),
                 printableText(record.message).c_str());
}

void MemoryLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool MemoryLogSink::contains(std::string_view category, std::string_view message) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (r.category == category && r.message == message) return true;
    return false;
}

bool MemoryLogSink::containsSubstring(std::string_view message) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (r.message.find(message) != std::string::npos) return true;
    return false;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void Logger::log(LogLevel level, std::string_view message) const {
    auto s = sink();
    s->write(LogRecord{level, category_, std::string(message)});
}

void Logger::setSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

std::shared_ptr<LogSink> Logger::sink() {
    std::lock_guard lock(gSinkMutex);
    // Created while the lock is held, so two threads logging first share one sink and the result
    // is not null.
    if (!gSink) gSink = std::make_shared<StderrLogSink>();
    return gSink;
}

// Asking sink() for the previous one creates the stderr sink if none was set. Nested objects must
// end in reverse order, or an older sink comes back too early.
ScopedMemoryLog::ScopedMemoryLog() : sink_(std::make_shared<MemoryLogSink>()), previous_(Logger::sink()) {
    Logger::setSink(sink_);
}

ScopedMemoryLog::~ScopedMemoryLog() { Logger::setSink(previous_); }

}  // namespace veltro
