#pragma once

#include <cstdio>
#include <string_view>

#include <unistd.h>

// One line of status on a stream (standard error): rewritten in place on a terminal, a line
// each otherwise, so that a log keeps every figure shown.
class StatusLine
{
public:
    explicit StatusLine(std::FILE *out)
        : m_out(out)
        , m_terminal(::isatty(::fileno(out)))
    { }
    // A line left open by a run that failed is ended before its message.
    ~StatusLine() { finish(); }
    StatusLine(const StatusLine &) = delete;
    StatusLine &operator=(const StatusLine &) = delete;

    void show(std::string_view text)
    {
        std::fprintf(m_out, m_terminal ? "\r\033[K%.*s" : "%.*s\n", static_cast<int>(text.size()),
                     text.data());
        m_open = m_terminal;
    }
    // Ends the line on a terminal.
    void finish()
    {
        if (m_open)
            std::fputc('\n', m_out);
        m_open = false;
    }

private:
    std::FILE *m_out;
    bool m_terminal;
    bool m_open = false;
};
