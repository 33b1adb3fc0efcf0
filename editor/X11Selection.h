#pragma once

#include <QByteArray>
#include <QClipboard>

#include <functional>
#include <optional>
#include <string>

// What reading a selection straight from the X11 program that holds it gave.
enum class SelectionRead {
    Text,       // utf8 holds the selection's text
    NoText,     // nobody holds the selection, or its holder offers no text
    NotThisWay, // not on X11, this program holds it, or it is offered only in older text forms:
                // ask QClipboard
};

// Reads the clipboard (or the primary selection) from its holder as UTF-8 bytes, without a
// QString of the text, each byte copied once from the server's replies into utf8. The
// transfer runs in a local event loop that leaves user input queued until it is complete: the
// window keeps painting, and a click made meanwhile acts only afterwards, in order. Nothing
// waits for a timeout: the transfer ends when the holder has sent everything, refuses, or
// gives up the selection (or quits), which throws std::runtime_error with a message for the
// user.
SelectionRead ReadX11Selection(QClipboard::Mode mode, std::string &utf8);

// The UTF-8 text this program offers in a mode, when it is one to be sent by ServeX11Text.
using X11TextSource = std::function<std::optional<QByteArray>(QClipboard::Mode)>;

// From now on, other programs that ask for the text this program holds (UTF8_STRING or
// text/plain;charset=utf-8) get a long one from source in pieces of a megabyte, which they
// read as fast as from xclip; anything else, and a short text, Qt sends. The first source is
// kept for the program's life. Does nothing off X11.
void ServeX11Text(X11TextSource source);
