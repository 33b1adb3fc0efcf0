#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) into a call of close
// from the event loop, so that they end the program as its close box does: the options are
// written and a file being saved is finished. The handler, whichever thread takes the signal,
// only writes the signal's number to a pipe. One lives at a time; the handlers before it come
// back when it ends. A signal ignored when it is made (nohup) stays ignored.
class CloseOnSignals
{
public:
    explicit CloseOnSignals(std::function<void()> close);
    ~CloseOnSignals();
    CloseOnSignals(const CloseOnSignals &) = delete;
    CloseOnSignals &operator=(const CloseOnSignals &) = delete;

    // The first of these signals received, or 0.
    int received() const { return m_received; }

private:
    void readSignals();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_close;
    int m_received = 0;
    struct sigaction m_saved[3] {};
};
