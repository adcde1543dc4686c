#pragma once
// The simulated PLC's memory: one array of 65536 words per area.
#include "plcsim.h"

#include <array>
#include <mutex>
#include <vector>

namespace plcsim {

constexpr int kWords = 65536;

class Registers {
public:
    Registers()
    {
        for (auto& a : words_)
            a.assign(kWords, 0);
    }

    // Callers that need several words at once hold the lock themselves and
    // use the unlocked accessors.
    std::mutex& mutex() const { return m_; }
    quint16 at(Area a, int addr) const { return words_[index(a)][addr]; }
    void put(Area a, int addr, quint16 v) { words_[index(a)][addr] = v; }

    quint16 get(Area a, int addr) const
    {
        std::lock_guard<std::mutex> l(m_);
        return at(a, addr);
    }
    void set(Area a, int addr, quint16 v)
    {
        std::lock_guard<std::mutex> l(m_);
        put(a, addr, v);
    }
    void set_bit(Area a, int addr, int bit, bool on)
    {
        std::lock_guard<std::mutex> l(m_);
        quint16 w = at(a, addr);
        w = on ? quint16(w | (1u << bit)) : quint16(w & ~(1u << bit));
        put(a, addr, w);
    }
    bool bit(Area a, int addr, int bit) const { return (get(a, addr) >> bit) & 1u; }

    static bool valid(int addr) { return addr >= 0 && addr < kWords; }

private:
    static int index(Area a) { return static_cast<int>(a); }
    mutable std::mutex m_;
    std::array<std::vector<quint16>, 4> words_;
};

}  // namespace plcsim
