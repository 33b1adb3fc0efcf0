#include "app/CloseOnSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int ClosingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A handler reaches only what is global: the pipe's writing end.
std::atomic<int> signalPipe {-1};

extern "C" void forwardSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to close.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
    errno = saved;
}

} // namespace

CloseOnSignals::CloseOnSignals(std::function<void()> close)
    : m_close(std::move(close))
{
    // Neither end blocks: the handler must never wait, and the reader takes what there is.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipe.store(m_pipe[1]);
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readSignals(); });

    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(ClosingSignals[i], nullptr, &m_saved[i]);
        if (m_saved[i].sa_handler != SIG_IGN)
            ::sigaction(ClosingSignals[i], &action, nullptr);
    }
}

CloseOnSignals::~CloseOnSignals()
{
    if (m_pipe[0] < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(ClosingSignals[i], &m_saved[i], nullptr);
    signalPipe.store(-1);
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void CloseOnSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    bool any = false;
    while ((count = ::read(m_pipe[0], bytes, sizeof bytes)) > 0) {
        if (m_received == 0)
            m_received = bytes[0];
        any = true;
    }
    // Several signals at once, or one sent again while closing, close once more at most.
    if (any)
        m_close();
}
