#pragma once

#include <QByteArray>
#include <QClipboard>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// What reading a selection straight from the X11 program that holds it gave.
enum class SelectionRead {
    Text,       // the selection's text, not empty
    NoText,     // nobody holds the selection, its holder offers no text, refuses every form of
                // it or gives an empty one
    NotThisWay, // not on X11, or this program holds it: ask QClipboard
};

// The encoding a selection's bytes are in.
enum class SelectionCharset {
    Utf8,
    Latin1, // STRING
    Cp1251,
    Cyrillic, // ISO 8859-5
    Utf16LE,
    Utf16BE,
    Utf16,        // big-endian unless a byte-order mark says otherwise
    CompoundText, // ISO 2022 as X11 uses it
    Detect,       // not named: a byte-order mark, else UTF-8 when valid, else Windows-1251
};

// A text form another program may offer the selection in (a target), and how much it is
// preferred: the lowest rank first.
struct TextTarget
{
    int rank = 0;
    SelectionCharset charset = SelectionCharset::Utf8;
    bool byReplyType = false; // TEXT: the holder chooses the form, named by the reply's type
};

// The text form a target's name stands for; nothing for a target that holds no text, or one in
// a charset this program cannot read.
std::optional<TextTarget> TextTargetOf(std::string_view name);

// A selection's bytes as they came, and the encoding they are in.
struct SelectionText
{
    std::string bytes;
    SelectionCharset charset = SelectionCharset::Utf8;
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

// Reads the clipboard (or the primary selection) from its holder in the most preferred text
// form it offers (TextTargetOf), without a QString of the text, each byte copied once from the
// server's replies into text; a form the holder refuses gives way to the next. Every form is
// read the same way: in a local event loop under a ClipboardWait, so that the window keeps
// painting and shows how much has arrived, while keys and clicks are dropped. The transfer
// ends when the holder has sent everything or refuses; when it gives up the selection (or
// quits), or sends nothing for the silence limit, std::runtime_error (SelectionHolderSilent) is
// thrown with a message for the user; when the user ends the wait, SelectionReadCancelled.
// The buffer holds little more than the bytes that arrived, whatever size the holder announced.
SelectionRead ReadX11Selection(QClipboard::Mode mode, SelectionText &text);

// The UTF-8 text this program offers in a mode, when it is one to be sent by ServeX11Text.
using X11TextSource = std::function<std::optional<QByteArray>(QClipboard::Mode)>;

// From now on, other programs that ask for the text this program holds (UTF8_STRING or
// text/plain;charset=utf-8) get a long one from source in pieces of a megabyte, which they
// read as fast as from xclip; anything else, and a short text, Qt sends. The first source is
// kept for the program's life. Does nothing off X11.
void ServeX11Text(X11TextSource source);
