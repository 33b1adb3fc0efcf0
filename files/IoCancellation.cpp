/*
 * Cancelling puts one byte in a pipe, so a poll on its read end wakes.
 */
#include "files/IoCancellation.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

IoCancellation::IoCancellation()
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
}

IoCancellation::~IoCancellation()
{
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void IoCancellation::cancel()
{
    // Only the first call writes; nothing here reads the byte back, so the descriptor stays
    // readable.
    if (m_canceled.exchange(true))
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
}
