#include "files/TemporaryFileCleanup.h"

#include <atomic>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace {

// The files a termination signal must remove. A signal handler can only reach what is
// global; each slot holds its path in place (no allocation) behind a lock-free state, so that
// the handler reads it safely: 0 free, 1 being filled, 2 in use.
struct CleanupSlot
{
    std::atomic<int> state {0};
    char path[4096];
};
constexpr int CleanupSlotCount = 16;
CleanupSlot cleanupSlots[CleanupSlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

// The slot now holding path, or -1 when none can (no free slot, a path too long).
int claimCleanupSlot(const std::string &path)
{
    if (path.size() >= sizeof CleanupSlot::path)
        return -1;
    for (int i = 0; i < CleanupSlotCount; ++i) {
        int expected = 0;
        if (cleanupSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(cleanupSlots[i].path, path.c_str(), path.size() + 1);
            cleanupSlots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void releaseCleanupSlot(int slot)
{
    if (slot >= 0)
        cleanupSlots[slot].state.store(0, std::memory_order_release);
}

// The signals whose default action ends the process; SIGKILL and SIGSTOP cannot be caught.
sigset_t terminatingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal :
         {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
          SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
          SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    return set;
}

// The faults and aborts: the program's own when the kernel or the program itself raises them,
// which cannot wait, but held like the others when another process sends them.
bool isFault(int signal)
{
    for (const int fault : {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGXFSZ})
        if (signal == fault)
            return true;
    return false;
}

// The rewrites in place under way in any thread, and the first termination signal that came
// meanwhile. Lock-free atomics are what a signal handler may touch; both are sequentially
// consistent, so that the handler (stores the signal, then reads the count) and the end of a
// rewrite (lowers the count, then takes the signal) cannot both miss it.
std::atomic<int> rewritesUnderWay {0};
std::atomic<int> heldSignal {0};
static_assert(std::atomic<int>::is_always_lock_free);

// Ends the process by the signal after removing the registered files.
[[noreturn]] void removeTemporaryFilesAndEndBy(int signal)
{
    // Only async-signal-safe calls here: unlink, sigaction, raise, sigprocmask, _exit.
    for (auto &slot : cleanupSlots) {
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
    }
    endBySignal(signal);
}

extern "C" void removeTemporaryFilesAndEnd(int signal, siginfo_t *info, void *)
{
    // Sent by kill, sigqueue or tgkill (a code of 0 or less) from another process.
    const bool fromOutside = info && info->si_code <= 0 && info->si_pid != ::getpid();
    // The kernel signals a write beyond the file-size limit to the writer itself; the write
    // then fails with EFBIG, which is reported like any other write error.
    if (signal == SIGXFSZ && !fromOutside && info && info->si_code == SI_USER)
        return;
    if (!isFault(signal) || fromOutside) {
        // Whichever thread takes it, a file rewritten in place is made whole first: the
        // rewrite raises the signal again when it ends.
        int none = 0;
        heldSignal.compare_exchange_strong(none, signal);
        if (rewritesUnderWay.load() > 0)
            return;
    }
    removeTemporaryFilesAndEndBy(signal);
}

} // namespace

void endBySignal(int signal)
{
    struct sigaction standard
    {
    };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Blocked (in its own handler, say): pending until the unblock, which delivers it.
    ::raise(signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // A signal whose default action does not end the process.
    ::_exit(128 + signal);
}

void RemoveTemporaryFilesOnTerminationSignals()
{
    const sigset_t all = terminatingSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!sigismember(&all, signal))
            continue;
        struct sigaction old
        {
        };
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action
        {
        };
        action.sa_sigaction = removeTemporaryFilesAndEnd;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        // One handler at a time: a second signal waits until the first has ended the process.
        action.sa_mask = all;
        ::sigaction(signal, &action, nullptr);
    }
}

CleanupRegistration::CleanupRegistration(const std::string &path)
    : m_slot(claimCleanupSlot(path))
{ }

CleanupRegistration::CleanupRegistration(CleanupRegistration &&other) noexcept
    : m_slot(std::exchange(other.m_slot, -1))
{ }

CleanupRegistration &CleanupRegistration::operator=(CleanupRegistration &&other) noexcept
{
    if (this != &other) {
        release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

void CleanupRegistration::release()
{
    releaseCleanupSlot(m_slot);
    m_slot = -1;
}

SignalsHeld::SignalsHeld()
{
    ++rewritesUnderWay;
}

SignalsHeld::~SignalsHeld()
{
    if (--rewritesUnderWay > 0)
        return;
    // Sent to the process, so that a thread that does not block it takes it, and queued, so
    // that the handler knows it for this program's own (not the kernel's SIGXFSZ): the
    // handler now ends the process.
    if (const int signal = heldSignal.exchange(0))
        ::sigqueue(::getpid(), signal, sigval {});
}
