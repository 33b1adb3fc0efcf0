#include "editor/X11Selection.h"

#include "editor/ClipboardWait.h"
#include "text/HugeBuffer.h"

#include <QAbstractNativeEventFilter>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

std::chrono::milliseconds SilenceLimit = DefaultSelectionSilenceLimit;

} // namespace

const char *SelectionReadCancelled::what() const noexcept
{
    return "The paste was cancelled.";
}

SelectionHolderSilent::SelectionHolderSilent()
    : std::runtime_error("The program holding the clipboard stopped answering before all of its "
                         "text arrived, so the paste was stopped. The list is unchanged.")
{ }

void SetSelectionSilenceLimit(std::chrono::milliseconds limit)
{
    SilenceLimit = limit;
}

namespace {

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (char &c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lowered;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '"'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '"'))
        text.remove_suffix(1);
    return text;
}

// The charset a text/plain form names; nothing for one this program cannot read.
std::optional<SelectionCharset> NamedCharset(std::string_view name)
{
    static constexpr struct
    {
        std::string_view name;
        SelectionCharset charset;
    } Known[] = {
        {"utf-8", SelectionCharset::Utf8},          {"utf8", SelectionCharset::Utf8},
        {"windows-1251", SelectionCharset::Cp1251}, {"cp1251", SelectionCharset::Cp1251},
        {"x-cp1251", SelectionCharset::Cp1251},     {"iso-8859-1", SelectionCharset::Latin1},
        {"iso_8859-1", SelectionCharset::Latin1},   {"latin1", SelectionCharset::Latin1},
        {"us-ascii", SelectionCharset::Latin1},     {"ascii", SelectionCharset::Latin1},
        {"iso-8859-5", SelectionCharset::Cyrillic}, {"iso_8859-5", SelectionCharset::Cyrillic},
        {"utf-16le", SelectionCharset::Utf16LE},    {"utf-16be", SelectionCharset::Utf16BE},
        {"utf-16", SelectionCharset::Utf16},
    };
    const std::string lowered = Lowered(name);
    for (const auto &known : Known) {
        if (known.name == lowered)
            return known.charset;
    }
    return std::nullopt;
}

} // namespace

std::optional<TextTarget> TextTargetOf(std::string_view name)
{
    if (name == "UTF8_STRING")
        return TextTarget {0, SelectionCharset::Utf8};
    if (name == "COMPOUND_TEXT")
        return TextTarget {3, SelectionCharset::CompoundText};
    if (name == "TEXT")
        return TextTarget {4, SelectionCharset::Detect, true};
    if (name == "STRING")
        return TextTarget {5, SelectionCharset::Latin1};
    const std::string lowered = Lowered(name);
    constexpr std::string_view Plain = "text/plain";
    if (!lowered.starts_with(Plain))
        return std::nullopt;
    std::string_view parameters = std::string_view(lowered).substr(Plain.size());
    if (Trimmed(parameters).empty())
        return TextTarget {6, SelectionCharset::Detect};
    // text/plain;charset=NAME, other parameters ignored.
    while (!parameters.empty()) {
        if (parameters.front() != ';')
            return std::nullopt; // text/plainer, say
        parameters.remove_prefix(1);
        const std::size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view parameter = Trimmed(parameters.substr(0, end));
        parameters.remove_prefix(end);
        constexpr std::string_view Charset = "charset=";
        if (!parameter.starts_with(Charset))
            continue;
        const std::optional<SelectionCharset> charset =
            NamedCharset(Trimmed(parameter.substr(Charset.size())));
        if (!charset)
            return std::nullopt;
        return TextTarget {*charset == SelectionCharset::Utf8 ? 1 : 2, *charset};
    }
    return TextTarget {6, SelectionCharset::Detect};
}

#if QT_CONFIG(xcb)

namespace {

template<typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
ReplyPtr<Reply> own(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    const auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

using PropertyReply = ReplyPtr<xcb_get_property_reply_t>;

// Room made ahead for a piece-by-piece transfer, at most: the size a holder announces is only
// its word, and a buffer reserved for gigabytes that receives a kilobyte would go on holding
// them for as long as the text lives.
constexpr std::size_t AnnouncedRoomLimit = std::size_t(16) << 20;
// Room past the text's end that a buffer may keep when it is handed over.
constexpr std::size_t HandedSlackLimit = std::size_t(1) << 20;

xcb_window_t ownerOf(xcb_connection_t *connection, xcb_atom_t selection)
{
    const auto reply = own(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_NONE);
}

// Conversions of the selection into a property of a window of our own, in the protocol's
// two shapes: the whole value at once, or (INCR) piece by piece, each piece deleted to ask for
// the next. The events arrive through Qt's event loop; this filter takes those of our window.
// The user waits under a ClipboardWait for as long as this object lives.
class SelectionTransfer : public QAbstractNativeEventFilter
{
public:
    SelectionTransfer(xcb_connection_t *connection, xcb_atom_t selection, xcb_window_t owner)
        : m_connection(connection)
        , m_selection(selection)
        , m_owner(owner)
        , m_property(intern(connection, "LORVANDINE_SELECTION"))
        , m_incr(intern(connection, "INCR"))
        , m_wait([this] { finish(State::Cancelled); })
    {
        // Restarted whenever the holder is heard from.
        m_silence.setSingleShot(true);
        QObject::connect(&m_silence, &QTimer::timeout, [this] { finish(State::Silent); });
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~SelectionTransfer() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        // Pieces the holder may still send go to a window that no longer exists.
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    SelectionTransfer(const SelectionTransfer &) = delete;
    SelectionTransfer &operator=(const SelectionTransfer &) = delete;

    // The selection converted to target, with the type the holder gave it in type when asked
    // for, or false when the holder refused it.
    bool convert(xcb_atom_t target, std::string &value, xcb_atom_t *type = nullptr)
    {
        m_value = std::string();
        m_type = XCB_NONE;
        m_pieces.clear();
        m_pending = 0;
        m_state = State::Asked;
        m_failure.clear();
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_selection, target, m_property,
                              XCB_CURRENT_TIME);
        xcb_flush(m_connection);

        // A holder that quits, or another program taking the selection, ends the wait: the
        // answer would never come. Asking who holds it is a round trip, not a timeout.
        QTimer watch;
        watch.setInterval(200);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (ownerOf(m_connection, m_selection) != m_owner)
                finish(State::Failed,
                       "The clipboard changed, or the program holding it quit, before all of "
                       "its text was read.");
        });
        watch.start();
        m_silence.start(SilenceLimit);
        // User input is not left queued for later (ExcludeUserInputEvents would replay it once
        // the transfer is over, on a list that has changed meanwhile): m_wait drops it, so
        // that no command of the window (a Copy that takes the clipboard, say) runs in the
        // middle of the transfer or after it.
        if (m_state == State::Asked || m_state == State::Pieces)
            m_loop.exec();
        m_silence.stop();
        m_pieces.clear();
        m_pending = 0;
        if (m_state == State::Failed || m_state == State::Silent || m_state == State::Cancelled)
            m_value = std::string();
        if (m_state == State::Failed)
            throw std::runtime_error(m_failure);
        if (m_state == State::Silent)
            throw SelectionHolderSilent();
        if (m_state == State::Cancelled)
            throw SelectionReadCancelled();
        if (m_state == State::Refused)
            return false;
        // Only a text smaller than the room made for it copies here (see AnnouncedRoomLimit).
        if (m_value.capacity() - m_value.size() > HandedSlackLimit)
            m_value = std::string(m_value);
        value = std::move(m_value);
        m_value = std::string();
        if (type)
            *type = m_type;
        return true;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor != m_window)
                return false;
            heard();
            if (m_state == State::Asked) {
                if (notify->property == XCB_NONE)
                    finish(State::Refused);
                else
                    readWhole();
            }
            return true;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window != m_window)
                return false;
            if (m_state == State::Pieces && notify->atom == m_property &&
                notify->state == XCB_PROPERTY_NEW_VALUE) {
                heard();
                readPiece();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    enum class State { Asked, Pieces, Done, Refused, Failed, Silent, Cancelled };

    void heard()
    {
        if (m_silence.isActive())
            m_silence.start();
    }

    // The property's value, deleted once read (which, in a piece-by-piece transfer, asks the
    // holder for the next piece); null when it could not be read.
    PropertyReply takeProperty()
    {
        PropertyReply reply = own(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 1, m_window, m_property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                   nullptr));
        xcb_flush(m_connection);
        return reply;
    }

    static std::string_view bytesOf(const PropertyReply &reply)
    {
        return {static_cast<const char *>(xcb_get_property_value(reply.get())),
                std::size_t(xcb_get_property_value_length(reply.get()))};
    }

    void readWhole()
    {
        const PropertyReply reply = takeProperty();
        if (!reply) {
            finish(State::Failed, "The clipboard's text could not be read.");
            return;
        }
        const std::string_view value = bytesOf(reply);
        if (reply->type != m_incr) {
            m_type = reply->type;
            m_value.assign(value);
            finish(State::Done);
            return;
        }
        // The holder may give a lower bound of the size (xclip gives none); the property is
        // already deleted, which asks for the first piece.
        uint32_t size = 0;
        if (value.size() >= 4)
            std::memcpy(&size, value.data(), 4);
        reserve(std::min<std::size_t>(size, AnnouncedRoomLimit));
        m_state = State::Pieces;
    }

    // Each byte is copied once, from the server's reply to the text's buffer: into the room the
    // announced size made while it lasts, and otherwise the replies are kept and joined at the
    // end, where the whole size is known. Growing the buffer piece by piece would copy the text
    // already read again at each growth.
    void readPiece()
    {
        PropertyReply reply = takeProperty();
        if (!reply) {
            finish(State::Failed, "The clipboard's text could not be read.");
            return;
        }
        const std::string_view piece = bytesOf(reply);
        if (m_type == XCB_NONE)
            m_type = reply->type;
        if (piece.empty()) { // an empty piece ends the transfer
            joinPieces();
            finish(State::Done);
        } else if (m_pieces.empty() && piece.size() <= m_value.capacity() - m_value.size()) {
            m_value.append(piece);
        } else {
            m_pending += piece.size();
            m_pieces.push_back(std::move(reply));
        }
        m_wait.received(qint64(m_value.size() + m_pending));
    }

    void reserve(std::size_t size)
    {
        m_value.reserve(size);
        AdviseHugePages(m_value.data() + m_value.size(), m_value.capacity() - m_value.size());
    }

    void joinPieces()
    {
        if (m_pieces.empty())
            return;
        // A buffer of the text's size: growing m_value instead could round it up to twice.
        std::string whole;
        whole.reserve(m_value.size() + m_pending);
        AdviseHugePages(whole.data(), whole.capacity());
        whole.append(m_value);
        m_value = std::string();
        // Each reply goes as soon as it is copied: the text is not held twice meanwhile.
        for (PropertyReply &piece : m_pieces) {
            whole.append(bytesOf(piece));
            piece.reset();
        }
        m_value = std::move(whole);
        m_pieces.clear();
        m_pending = 0;
    }

    // The first end of a conversion counts: an Escape handled just after the last piece, say,
    // leaves the text read.
    void finish(State state, const char *failure = nullptr)
    {
        if (m_state != State::Asked && m_state != State::Pieces)
            return;
        m_state = state;
        if (failure)
            m_failure = failure;
        m_loop.quit();
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_selection;
    xcb_window_t m_owner;
    xcb_atom_t m_property;
    xcb_atom_t m_incr;
    xcb_window_t m_window = XCB_NONE;
    State m_state = State::Done;
    std::string m_value;
    xcb_atom_t m_type = XCB_NONE; // the type of the value, as the holder gave it
    std::vector<PropertyReply> m_pieces;
    std::size_t m_pending = 0; // the bytes of m_pieces
    std::string m_failure;
    QEventLoop m_loop;
    QTimer m_silence;
    ClipboardWait m_wait;
};

// Answers other programs' requests for the selection's text as UTF-8 itself, in pieces of a
// megabyte: Qt sends a long text in pieces of the largest request the server takes (16 MB),
// each of which the server and the reader must take in whole before the next is sent, which
// reads several times slower than pieces of the size xclip uses. Other forms are Qt's.
class SelectionServer : public QAbstractNativeEventFilter
{
public:
    SelectionServer(xcb_connection_t *connection, X11TextSource source)
        : m_connection(connection)
        , m_source(std::move(source))
        , m_clipboard(intern(connection, "CLIPBOARD"))
        , m_incr(intern(connection, "INCR"))
        , m_targets {intern(connection, "UTF8_STRING"),
                     intern(connection, "text/plain;charset=utf-8")}
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
            return request(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
        case XCB_PROPERTY_NOTIFY:
            return propertyChanged(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
        case XCB_DESTROY_NOTIFY: {
            // A reader gone in the middle of a transfer.
            const xcb_window_t gone =
                reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
            std::erase_if(m_transfers,
                          [gone](const Transfer &transfer) { return transfer.requestor == gone; });
            return false;
        }
        default:
            return false;
        }
    }

private:
    static constexpr qsizetype Piece = qsizetype(1) << 20;

    struct Transfer
    {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t target;
        QByteArray utf8;
        qsizetype sent = 0;
    };

    bool request(const xcb_selection_request_event_t &request)
    {
        if (std::find(std::begin(m_targets), std::end(m_targets), request.target) ==
            std::end(m_targets))
            return false;
        QClipboard::Mode mode = QClipboard::Selection;
        if (request.selection == m_clipboard)
            mode = QClipboard::Clipboard;
        else if (request.selection != XCB_ATOM_PRIMARY)
            return false;
        const std::optional<QByteArray> utf8 = m_source(mode);
        if (!utf8 || utf8->size() <= Piece)
            return false; // what fits in one request, Qt sends as well
        const xcb_atom_t property = request.property ? request.property : request.target;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(std::min<qsizetype>(utf8->size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            m_incr, 32, 1, &size);
        m_transfers.push_back({request.requestor, property, request.target, *utf8});

        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(m_connection);
        return true;
    }

    // The reader deleted the property: it has taken a piece and asks for the next; an empty
    // piece ends the transfer.
    bool propertyChanged(const xcb_property_notify_event_t &change)
    {
        const auto transfer =
            std::find_if(m_transfers.begin(), m_transfers.end(), [&change](const Transfer &t) {
                return t.requestor == change.window && t.property == change.atom;
            });
        if (transfer == m_transfers.end())
            return false;
        if (change.state != XCB_PROPERTY_DELETE)
            return true;
        const qsizetype length = std::min(Piece, transfer->utf8.size() - transfer->sent);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer->requestor,
                            transfer->property, transfer->target, 8, uint32_t(length),
                            transfer->utf8.constData() + transfer->sent);
        transfer->sent += length;
        if (length == 0) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, transfer->requestor, XCB_CW_EVENT_MASK,
                                         &none);
            m_transfers.erase(transfer);
        }
        xcb_flush(m_connection);
        return true;
    }

    xcb_connection_t *m_connection;
    X11TextSource m_source;
    xcb_atom_t m_clipboard;
    xcb_atom_t m_incr;
    xcb_atom_t m_targets[2];
    std::vector<Transfer> m_transfers;
};

// The text forms among targets, the most preferred first.
std::vector<std::pair<xcb_atom_t, TextTarget>> TextForms(xcb_connection_t *connection,
                                                         const std::vector<xcb_atom_t> &targets)
{
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(targets.size());
    for (const xcb_atom_t target : targets)
        cookies.push_back(xcb_get_atom_name(connection, target));
    std::vector<std::pair<xcb_atom_t, TextTarget>> forms;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto reply = own(xcb_get_atom_name_reply(connection, cookies[i], nullptr));
        if (!reply)
            continue;
        const std::string_view name(xcb_get_atom_name_name(reply.get()),
                                    std::size_t(xcb_get_atom_name_name_length(reply.get())));
        if (const std::optional<TextTarget> form = TextTargetOf(name))
            forms.emplace_back(targets[i], *form);
    }
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto &a, const auto &b) { return a.second.rank < b.second.rank; });
    return forms;
}

// The encoding a reply's type names, for a form whose holder chooses it.
SelectionCharset CharsetOfType(xcb_connection_t *connection, xcb_atom_t type)
{
    const auto reply =
        own(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, type), nullptr));
    if (!reply)
        return SelectionCharset::Detect;
    const std::optional<TextTarget> form =
        TextTargetOf(std::string_view(xcb_get_atom_name_name(reply.get()),
                                      std::size_t(xcb_get_atom_name_name_length(reply.get()))));
    return form && !form->byReplyType ? form->charset : SelectionCharset::Detect;
}

} // namespace

void ServeX11Text(X11TextSource source)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    // One for the program's life, made when first needed.
    static SelectionServer server(x11->connection(), std::move(source));
}

SelectionRead ReadX11Selection(QClipboard::Mode mode, SelectionText &text)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || mode > QClipboard::Selection)
        return SelectionRead::NotThisWay;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t selection = mode == QClipboard::Clipboard ? intern(connection, "CLIPBOARD")
                                                               : xcb_atom_t(XCB_ATOM_PRIMARY);
    const xcb_window_t owner = ownerOf(connection, selection);
    if (owner == XCB_NONE)
        return SelectionRead::NoText;
    // What this program holds, Qt hands over without the server. Asked of the server, not of
    // QClipboard, which learns only later that another program has taken the selection.
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if ((owner & ~setup->resource_id_mask) == setup->resource_id_base)
        return SelectionRead::NotThisWay;

    // Every form, the list of forms included, is read through the one transfer, under its one
    // wait: whatever the holder offers, the user sees the same and may end it the same way.
    SelectionTransfer transfer(connection, selection, owner);
    std::string targets;
    std::vector<std::pair<xcb_atom_t, TextTarget>> forms;
    if (transfer.convert(intern(connection, "TARGETS"), targets)) {
        std::vector<xcb_atom_t> atoms(targets.size() / sizeof(xcb_atom_t));
        std::memcpy(atoms.data(), targets.data(), atoms.size() * sizeof(xcb_atom_t));
        forms = TextForms(connection, atoms);
    } else {
        // A holder that does not list its forms may still have the usual ones.
        for (const char *name : {"UTF8_STRING", "STRING"})
            forms.emplace_back(intern(connection, name), *TextTargetOf(name));
    }
    for (const auto &[target, form] : forms) {
        xcb_atom_t type = XCB_NONE;
        if (!transfer.convert(target, text.bytes, &type))
            continue; // refused, though offered: the next form may come
        text.charset = form.byReplyType ? CharsetOfType(connection, type) : form.charset;
        return text.bytes.empty() ? SelectionRead::NoText : SelectionRead::Text;
    }
    return SelectionRead::NoText;
}

#else

void ServeX11Text(X11TextSource) { }

SelectionRead ReadX11Selection(QClipboard::Mode, SelectionText &)
{
    return SelectionRead::NotThisWay;
}

#endif
