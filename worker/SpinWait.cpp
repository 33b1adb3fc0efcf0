/*
 * Detects preemption by a change in the thread's involuntary context-switch count; without
 * per-thread counts it reports none.
 */
#include "worker/SpinWait.h"

#include <sys/resource.h>

bool AdaptiveSpin::preemptedSinceLastLook()
{
#if defined(RUSAGE_THREAD)
    rusage usage {};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return false;
    return m_preemptions.exchange(usage.ru_nivcsw, std::memory_order_relaxed) != usage.ru_nivcsw;
#else
    return false;
#endif
}
