#pragma once

#include <csignal>
#include <string>

// Makes every signal whose default action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM, SIGXCPU, ...) remove the files registered with CleanupRegistration at that
// moment, then end the process by that signal, as it would have without them. While a
// SignalsHeld lives in any thread, such a signal, and a fault or abort signal sent by another
// process, only is recorded, and ends the process when the last one goes. SIGXFSZ raised by
// the kernel for a write beyond the file-size limit is let through, so that the write fails
// with an error instead. A signal that is ignored, or handled by someone else (a sanitizer),
// when this is called is left as it is; a handler installed later for a signal replaces this
// one for that signal alone (the window's own for SIGTERM, SIGHUP and SIGINT).
void RemoveTemporaryFilesOnTerminationSignals();

// Ends the process by the signal's default action, so that whoever waits for it sees that
// signal as the cause, as without a handler (a shell stops a script after Ctrl+C).
// Async-signal-safe: a handler may end with it.
[[noreturn]] void endBySignal(int signal);

// Registers a file for removal by a termination signal for as long as it lives (or until
// release()). A path too long, or more files than the handler keeps at once, are not
// registered: an interrupt then leaves that file behind.
class CleanupRegistration
{
public:
    CleanupRegistration() = default;
    explicit CleanupRegistration(const std::string &path);
    ~CleanupRegistration() { release(); }
    CleanupRegistration(CleanupRegistration &&other) noexcept;
    CleanupRegistration &operator=(CleanupRegistration &&other) noexcept;

    // The file is no longer removed by a signal. Called after the file is removed or put in
    // place, so that a signal in between still removes it.
    void release();

private:
    int m_slot = -1;
};

// Holds the termination signals that come from outside back for a scope, in every thread, so
// that an interrupt waits until a file rewritten in place is whole again: the first one
// arriving meanwhile is raised again when the last such scope ends. Needs the handler of
// RemoveTemporaryFilesOnTerminationSignals.
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
};
