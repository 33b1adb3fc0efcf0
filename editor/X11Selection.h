#pragma once

#include <QByteArray>
#include <QClipboard>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// What reading a selection straight from the X11 program that holds it gave.
enum class SelectionRead {
    Text,       // utf8 holds the selection's text
    NoText,     // nobody holds the selection, or its holder offers no text
    NotThisWay, // not on X11, this program holds it, or it is offered only in older text forms:
                // ask QClipboard
};

// The user ended a paste while it waited (Escape, or a window's close request): nothing was
// read, and there is nothing to report.
class SelectionReadCancelled : public std::exception
{
public:
    const char *what() const noexcept override;
};

// The holder of the selection sent nothing for the silence limit: it stopped answering. The
// message is for the user.
class SelectionHolderSilent : public std::runtime_error
{
public:
    SelectionHolderSilent();
};

// How long a transfer waits for the holder's next answer before it gives up.
inline constexpr std::chrono::milliseconds DefaultSelectionSilenceLimit {10000};
// Sets that wait for the transfers to come; tests lower it.
void SetSelectionSilenceLimit(std::chrono::milliseconds limit);

// Reads the clipboard (or the primary selection) from its holder as UTF-8 bytes, without a
// QString of the text, each byte copied once from the server's replies into utf8. The
// transfer runs in a local event loop under a ClipboardWait: the window keeps painting and
// shows how much has arrived, while keys and clicks are dropped. The transfer ends when the
// holder has sent everything or refuses; when it gives up the selection (or quits), or sends
// nothing for the silence limit, std::runtime_error (SelectionHolderSilent) is thrown with a
// message for the user; when the user ends the wait, SelectionReadCancelled.
SelectionRead ReadX11Selection(QClipboard::Mode mode, std::string &utf8);

// The UTF-8 text this program offers in a mode, when it is one to be sent by ServeX11Text.
using X11TextSource = std::function<std::optional<QByteArray>(QClipboard::Mode)>;

// From now on, other programs that ask for the text this program holds (UTF8_STRING or
// text/plain;charset=utf-8) get a long one from source in pieces of a megabyte, which they
// read as fast as from xclip; anything else, and a short text, Qt sends. The first source is
// kept for the program's life. Does nothing off X11.
void ServeX11Text(X11TextSource source);
