#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

// The processor's hint that this thread is waiting actively: it saves power and lets the
// other hardware thread of the core run, where sched_yield would enter the kernel.
inline void PauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// Waits actively until ready() holds or the budget (or the deadline, if sooner) has passed;
// returns ready()'s last value. Parking a thread and waking it costs tens of microseconds,
// more than the gap between two messages of a run, so a short active wait comes first.
template<typename Clock, typename Ready>
bool SpinUntil(std::chrono::microseconds budget, typename Clock::time_point deadline, Ready ready)
{
    if (ready())
        return true;
    const auto end = std::min(Clock::now() + budget, deadline);
    for (unsigned round = 1;; ++round) {
        PauseProcessor();
        if (ready())
            return true;
        // Reading the clock costs more than a pause: look every few rounds.
        if (round % 32 == 0 && Clock::now() >= end)
            return false;
    }
}

// An active wait whose length follows how often it has been worth it, as an adaptive mutex
// does: each wait that ends in time lengthens the next, up to the ceiling, and each that has
// to give up halves it. On a machine whose cores are taken by other programs the other side
// is seldom running, and the waits shrink to a few microseconds instead of burning the time
// the other side needs.
class AdaptiveSpin
{
public:
    static constexpr std::chrono::microseconds Ceiling {50};
    static constexpr std::chrono::microseconds Floor {2};

    template<typename Clock, typename Ready>
    bool wait(typename Clock::time_point deadline, Ready ready)
    {
        if (ready())
            return true;
        const int64_t budget = m_budget.load(std::memory_order_relaxed);
        const bool done = SpinUntil<Clock>(std::chrono::microseconds(budget), deadline, ready);
        m_budget.store(done ? std::min<int64_t>(Ceiling.count(), budget * 2)
                            : std::max<int64_t>(Floor.count(), budget / 2),
                       std::memory_order_relaxed);
        return done;
    }

    std::chrono::microseconds budget() const
    {
        return std::chrono::microseconds(m_budget.load(std::memory_order_relaxed));
    }

private:
    // Microseconds; atomic only so that two threads that take turns may share it.
    std::atomic<int64_t> m_budget {Ceiling.count()};
};
