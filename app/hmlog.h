#pragma once
// Both logging channels: the Qt message handler writing the daily log file,
// and the named spdlog file loggers "db", "plc" and "rw".
#include <QMutex>
#include <QTextStream>
#include <atomic>
#include <memory>
#include <spdlog/spdlog.h>

#include "fmt_qt.h"

// Records below their logger's level build no arguments: the frame copies of
// the trace lines cost nothing while trace is off. (spdlog's own form
// evaluates every argument before it looks at the level.)
#undef SPDLOG_LOGGER_CALL
#define SPDLOG_LOGGER_CALL(logger, level, ...)                                                           \
    do {                                                                                                 \
        auto&& brevix_logger_ = (logger);                                                                \
        if (brevix_logger_->should_log(level))                                                           \
            brevix_logger_->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__); \
    } while (0)

extern QTextStream log_stream;
extern QMutex log_mutex;
extern std::atomic<bool> log_sync_enabled;

extern std::shared_ptr<spdlog::logger> db_logger;
extern std::shared_ptr<spdlog::logger> plc_logger;
extern std::shared_ptr<spdlog::logger> rw_logger;

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// One line of the daily log, without the line feed.
QString format_log_line(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// The probe logger "file_logger" on "logs/basic-log.txt" with its twelve records.
// Null when the file could not be created.
std::shared_ptr<spdlog::logger> create_probe_logger();

// Named rotating logger below dir_temp/brevix-kv31/inner; never null: when the file
// cannot be created the fault goes to stderr and the logger has no sink.
std::shared_ptr<spdlog::logger> make_file_logger(const std::string& name, const std::string& pattern);

constexpr std::size_t kLogFileSize = 52428800;
// spdlog keeps the current file plus this many: three files in all.
constexpr std::size_t kLogRotatedFiles = 2;
