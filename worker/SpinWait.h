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

// An active wait whose length follows how often it has been worth it, as an adaptive mutex
// does: a wait that ended while active doubles the next one, up to the ceiling; one that had
// to park halves it, down to a few microseconds. Every so often one wait tries the ceiling
// again, so that a quiet machine finds its way back. While other programs take the cores
// (this thread has been preempted since its last park) it does not wait actively at all for a
// while: the other side is then often not running, or waits for this very core, and a thread
// that sleeps is run again sooner than one that has spent its share spinning.
class AdaptiveSpin
{
public:
    static constexpr std::chrono::microseconds Ceiling {50};
    static constexpr std::chrono::microseconds Floor {2};
    static constexpr unsigned ProbeEvery = 64;
    // Waits without an active part after a preemption was seen.
    static constexpr unsigned BusyWaits = 128;

    // Waits actively until ready() holds, the budget is spent or the deadline has passed; then,
    // unless ready() holds, calls park(), which waits for it by sleeping.
    template<typename Clock, typename Ready, typename Park>
    void wait(typename Clock::time_point deadline, Ready ready, Park park)
    {
        if (ready())
            return;
        const unsigned waits = m_waits.fetch_add(1, std::memory_order_relaxed);
        const bool busy = waits - m_busySince.load(std::memory_order_relaxed) < BusyWaits;
        if (!busy) {
            const bool probe = waits % ProbeEvery == 0;
            const int64_t budget =
                probe ? Ceiling.count() : m_budget.load(std::memory_order_relaxed);
            if (SpinUntil<Clock>(std::chrono::microseconds(budget), deadline, ready)) {
                m_budget.store(std::min<int64_t>(Ceiling.count(), 2 * budget),
                               std::memory_order_relaxed);
                return;
            }
            m_budget.store(std::max<int64_t>(Floor.count(), budget / 2), std::memory_order_relaxed);
        }
        if (preemptedSinceLastLook())
            m_busySince.store(waits, std::memory_order_relaxed);
        park();
    }

private:
    // True when the calling thread has been taken off its core against its will since the last
    // call (of any thread: the two sides of a buffer each have their own AdaptiveSpin).
    bool preemptedSinceLastLook();

    // Microseconds; atomic only so that two threads that take turns may share it.
    std::atomic<int64_t> m_budget {Ceiling.count()};
    std::atomic<unsigned> m_waits {0};
    std::atomic<unsigned> m_busySince {0u - BusyWaits};
    std::atomic<long> m_preemptions {0};
};
