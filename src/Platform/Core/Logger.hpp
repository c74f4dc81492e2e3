#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/ApplicationIdentity.hpp"

namespace veltro {

enum class LogLevel { Debug = 0, Info = 1, Notice = 2, Error = 3 };

struct LogRecord {
    LogLevel level;
    std::string category;
    std::string message;
};

// Where log records go. Sinks are called from the logging thread; never log
// from a real-time thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// stderr, filtered by the level in VELTRO_LOG_LEVEL (debug|info|notice|error; default notice).
// Each message goes out through printableText, so that outside text (a bus or
// profile name, another account's process name) cannot move the cursor, clear or
// fake lines of a terminal or a log.

class StderrLogSink final : public LogSink {
public:
    StderrLogSink();
    void write(const LogRecord& record) override;
    LogLevel minimum() const { return minimum_; }

private:
    LogLevel minimum_;
    std::mutex mutex_;
};

// Keeps every record for tests.
class MemoryLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    bool contains(std::string_view category, std::string_view message) const;
    bool containsSubstring(std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// One logger per component, subsystem kApplicationIdentifier.
class Logger {
public:
    static constexpr const char* kSubsystem = kApplicationIdentifier;

    explicit Logger(std::string category) : category_(std::move(category)) {}

    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void info(std::string_view message) const { log(LogLevel::Info, message); }
    void notice(std::string_view message) const { log(LogLevel::Notice, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void log(LogLevel level, std::string_view message) const;

    const std::string& category() const { return category_; }

    // Replaces the process-wide sink (tests install a MemoryLogSink); nullptr restores stderr.
    static void setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();

private:
    std::string category_;
};

// Installs a memory sink for the lifetime of the object.
class ScopedMemoryLog {
public:
    ScopedMemoryLog();
    ~ScopedMemoryLog();
    ScopedMemoryLog(const ScopedMemoryLog&) = delete;
    ScopedMemoryLog& operator=(const ScopedMemoryLog&) = delete;
    MemoryLogSink& sink() { return *sink_; }

private:
    std::shared_ptr<MemoryLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace veltro
