#pragma once
// Scope tracer: "Entered into" on construction, "Exited from" with the cost on
// destruction, both at trace level on the "plc" logger.
#include <chrono>
#include <cstdint>
#include <string>

#include "hmlog.h"

class EntryRaiiObjectWithTimer {
public:
    explicit EntryRaiiObjectWithTimer(std::string name) : name_(std::move(name))
    {
        SPDLOG_LOGGER_TRACE(plc_logger, "Entered into: {}", name_);
        start_ = now_ns();
    }
    ~EntryRaiiObjectWithTimer()
    {
        end_ = now_ns();
        cost_ = end_ - start_;
        SPDLOG_LOGGER_TRACE(plc_logger, "Exited from: {}, cost: {} ms", name_, cost_ / 1000000);
    }
    EntryRaiiObjectWithTimer(const EntryRaiiObjectWithTimer&) = delete;
    EntryRaiiObjectWithTimer& operator=(const EntryRaiiObjectWithTimer&) = delete;

private:
    static std::int64_t now_ns()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int64_t cost_ = 0;
    std::string name_;
};
