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
    // Looking takes the other side's line of memory from it, which it then has to fetch back
    // to write: the pauses between looks grow to a few microseconds.
    unsigned pauses = 1;
    for (;;) {
        for (unsigned i = 0; i < pauses; ++i)
            PauseProcessor();
        if (ready())
            return true;
        if (pauses < 64)
            pauses *= 2;
        else if (Clock::now() >= end)
            return false;
    }
}

// An active wait whose length follows what waiting has cost before, as an adaptive mutex
// does. A wait that had to park and still ended within the ceiling would have been cheaper
// active: the next active wait is as long as the ceiling again. One that lasted longer than
// the ceiling (the other side was not running, as on a machine whose cores are taken by
// other programs) halves it, down to a few microseconds, so that waiting actively does not
// burn the time the other side needs.
class AdaptiveSpin
{
public:
    static constexpr std::chrono::microseconds Ceiling {50};
    static constexpr std::chrono::microseconds Floor {2};

    // Waits actively until ready() holds, the budget is spent or the deadline has passed; then,
    // unless ready() holds, calls park(), which waits for it by sleeping.
    template<typename Clock, typename Ready, typename Park>
    void wait(typename Clock::time_point deadline, Ready ready, Park park)
    {
        if (ready())
            return;
        const auto start = Clock::now();
        const int64_t budget = m_budget.load(std::memory_order_relaxed);
        if (SpinUntil<Clock>(std::chrono::microseconds(budget), deadline, ready))
            return;
        park();
        const auto waited = Clock::now() - start;
        m_budget.store(waited <= Ceiling ? Ceiling.count()
                                         : std::max<int64_t>(Floor.count(), budget / 2),
                       std::memory_order_relaxed);
    }

    std::chrono::microseconds budget() const
    {
        return std::chrono::microseconds(m_budget.load(std::memory_order_relaxed));
    }

private:
    // Microseconds; atomic only so that two threads that take turns may share it.
    std::atomic<int64_t> m_budget {Ceiling.count()};
};
