#include "hmlog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <cstdio>
#include <ctime>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

QTextStream log_stream;
QMutex log_mutex;
std::atomic<bool> log_sync_enabled{true};

namespace {

std::string expand_time(const std::string& pattern)
{
    char buf[256] = {0};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    if (std::strftime(buf, sizeof buf, pattern.c_str(), &tm) == 0)
        return pattern;
    return buf;
}

const char* level_word(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "Debug";
    case QtWarningMsg: return "Warning";
    case QtCriticalMsg: return "Critical";
    case QtFatalMsg: return "Fatal";
    case QtInfoMsg: return "Info";
    }
    return "";
}

}  // namespace

std::shared_ptr<spdlog::logger> make_file_logger(const std::string& name, const std::string& pattern)
{
    const std::string rel = expand_time(pattern);
    const std::string path = QDir::temp().absoluteFilePath(QString::fromStdString(rel)).toStdString();
    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = spdlog::rotating_logger_mt(name, path, kLogFileSize, kLogRotatedFiles, false);
    } catch (const std::exception& e) {
        // An unwritable temporary folder must not stop the program: log nowhere.
        std::fprintf(stderr, "logger %s: cannot open %s: %s\n", name.c_str(), path.c_str(), e.what());
        logger = std::make_shared<spdlog::logger>(name);
        try {
            spdlog::register_logger(logger);
        } catch (...) {
        }
    }
    // The last records before a crash are the ones that matter.
    logger->flush_on(spdlog::level::warn);
    return logger;
}

std::shared_ptr<spdlog::logger> db_logger = make_file_logger("db", "brevix-kv31/inner/db-%Y%m%d_%H%M%S.txt");
std::shared_ptr<spdlog::logger> plc_logger = make_file_logger("plc", "brevix-kv31/inner/plc-%Y%m%d_%H%M%S.txt");
std::shared_ptr<spdlog::logger> rw_logger = make_file_logger("rw", "brevix-kv31/inner/rw-%Y%m%d_%H%M%S.txt");

QString format_log_line(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName() : QString();
    return QStringLiteral("%1 %2, %3, %4, %5 -> %6")
        .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")),
             QString::fromLatin1(level_word(type)), file, QString::number(context.line),
             context.category ? QString::fromUtf8(context.category) : QString(), msg);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    QMutexLocker lock(&log_mutex);
    QIODevice* dev = log_stream.device();
    if (!dev || !dev->isOpen())
        return;
    log_stream << format_log_line(type, context, msg) << '\n';
    if (log_sync_enabled)
        log_stream.flush();
}

std::shared_ptr<spdlog::logger> create_probe_logger()
{
    std::shared_ptr<spdlog::logger> l;
    try {
        l = spdlog::basic_logger_mt("file_logger", "logs/basic-log.txt", false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "file_logger: %s\n", e.what());
        return nullptr;
    }
    l->trace("t");
    l->debug("d");
    l->info("i");
    l->warn("w");
    l->error("e");
    l->critical("c");
    SPDLOG_LOGGER_TRACE(l, "t");
    SPDLOG_LOGGER_DEBUG(l, "d");
    SPDLOG_LOGGER_INFO(l, "i");
    SPDLOG_LOGGER_WARN(l, "w");
    SPDLOG_LOGGER_ERROR(l, "e");
    SPDLOG_LOGGER_CRITICAL(l, "c");
    l->flush();
    return l;
}
