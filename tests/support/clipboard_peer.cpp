// Another program on the clipboard, for the window's tests, speaking the X11 selection
// protocol itself:
//   clipboard_peer serve FILE PIECE DELAY_MS [STOP_AFTER]
//       holds the clipboard and offers FILE's bytes as UTF8_STRING, in pieces of PIECE bytes
//       (INCR) with DELAY_MS between them; quits after STOP_AFTER pieces when given. Prints
//       "ready" once it holds the clipboard; quits when another program takes it. With
//       PEER_TARGET=NAME it offers the bytes as that form instead, of the type PEER_TYPE when
//       given; with PEER_ANSWER=refuse it refuses to send them, with PEER_ANSWER=never it never
//       answers the request for them.
//   clipboard_peer read TARGET
//       writes the clipboard converted to TARGET to standard output; status 3 when refused.
//   clipboard_peer poll INTERVAL_MS
//       asks whoever holds the clipboard for its TARGETS, again and again with INTERVAL_MS
//       between an answer and the next question, as clipboard managers and panels do, and
//       prints "targets N" for each answer (N forms offered, 0 for a refusal); runs until
//       killed.
// With PEER_SELECTION=PRIMARY in the environment, both work on the primary selection instead;
// with PEER_ANNOUNCED=N, serve sends piece by piece whatever the size, announcing N bytes (none
// for 0).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

xcb_connection_t *connection = nullptr;
xcb_window_t window = 0;

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

void makeWindow()
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
}

// A server timestamp, from a property change of our own.
xcb_atom_t selectionAtom()
{
    const char *name = std::getenv("PEER_SELECTION");
    return atom(name ? name : "CLIPBOARD");
}

xcb_timestamp_t now()
{
    const xcb_atom_t stamp = atom("PEER_STAMP");
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool found = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == stamp;
        const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (found)
            return time;
    }
    return XCB_CURRENT_TIME;
}

void notify(const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t reply {};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request->time;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.property = property;
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&reply));
    xcb_flush(connection);
}

int serve(const std::string &text, std::size_t piece, int delayMs, long stopAfter)
{
    const xcb_atom_t clipboard = selectionAtom();
    const xcb_atom_t targets = atom("TARGETS");
    const char *targetName = std::getenv("PEER_TARGET");
    const xcb_atom_t form = atom(targetName ? targetName : "UTF8_STRING");
    const char *typeName = std::getenv("PEER_TYPE");
    const xcb_atom_t formType = typeName ? atom(typeName) : form;
    const char *answerName = std::getenv("PEER_ANSWER");
    const std::string answer = answerName ? answerName : "";
    const char *announced = std::getenv("PEER_ANNOUNCED");
    const xcb_atom_t incr = atom("INCR");
    xcb_set_selection_owner(connection, window, clipboard, now());
    // A round trip: the server has done the change before anyone hears "ready".
    std::free(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    // The one piece-by-piece transfer under way: its requestor, property and progress.
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t sent = 0;
    long pieces = 0;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            return 0;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            const xcb_atom_t into = request->property ? request->property : request->target;
            if (request->target == targets) {
                const xcb_atom_t offered[] = {targets, form};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, into,
                                    XCB_ATOM_ATOM, 32, 2, offered);
                notify(request, into);
            } else if (request->target == form && answer == "refuse") {
                notify(request, XCB_NONE);
            } else if (request->target == form && answer == "never") {
                // Asked, and silent from now on.
            } else if (request->target == form && text.size() <= piece && !announced) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, into,
                                    formType, 8, uint32_t(text.size()), text.data());
                notify(request, into);
            } else if (request->target == form) {
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK,
                                             &events);
                // A lower bound of the size, or none at all as xclip gives.
                const uint32_t size = announced ? uint32_t(std::strtoul(announced, nullptr, 10))
                                                : uint32_t(text.size());
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, into,
                                    incr, 32, announced && size == 0 ? 0 : 1, &size);
                requestor = request->requestor;
                property = into;
                sent = 0;
                notify(request, into);
            } else {
                notify(request, XCB_NONE);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (change->window == requestor && change->atom == property &&
                change->state == XCB_PROPERTY_DELETE) {
                if (stopAfter >= 0 && pieces == stopAfter) {
                    std::free(event);
                    return 0; // gone in the middle of the transfer
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                const std::size_t length = std::min(piece, text.size() - sent);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                                    formType, 8, uint32_t(length), text.data() + sent);
                xcb_flush(connection);
                sent += length;
                ++pieces;
                if (length == 0)
                    requestor = XCB_NONE; // the empty piece ended it
            }
        }
        std::free(event);
    }
    return 1;
}

int read(const char *targetName)
{
    const xcb_atom_t property = atom("PEER_VALUE");
    xcb_convert_selection(connection, window, selectionAtom(), atom(targetName), property, now());
    xcb_flush(connection);
    std::string value;
    bool pieces = false;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const int type = event->response_type & 0x7F;
        bool take = false;
        if (type == XCB_SELECTION_NOTIFY) {
            if (reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_NONE)
                return 3;
            take = true;
        } else if (type == XCB_PROPERTY_NOTIFY && pieces) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            take = change->atom == property && change->state == XCB_PROPERTY_NEW_VALUE;
        }
        std::free(event);
        if (!take)
            continue;
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 1, window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                   nullptr);
        xcb_flush(connection);
        if (!reply)
            return 1;
        const int length = xcb_get_property_value_length(reply);
        const bool incr = reply->type == atom("INCR");
        if (!incr)
            value.append(static_cast<const char *>(xcb_get_property_value(reply)),
                         std::size_t(length));
        std::free(reply);
        if (!pieces && incr) {
            pieces = true;
            continue;
        }
        if (!pieces || length == 0)
            break;
    }
    std::fwrite(value.data(), 1, value.size(), stdout);
    return 0;
}

int poll(int intervalMs)
{
    const xcb_atom_t selection = selectionAtom();
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t property = atom("PEER_TARGETS");
    for (;;) {
        xcb_convert_selection(connection, window, selection, targets, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        // The answer; a holder that never gives one leaves this program waiting, as xclip.
        xcb_atom_t answered = XCB_NONE;
        while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
            const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            if (notify)
                answered = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property;
            std::free(event);
            if (notify)
                break;
        }
        if (xcb_connection_has_error(connection))
            return 1;
        std::size_t count = 0;
        if (answered != XCB_NONE) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 1, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
            if (reply)
                count = std::size_t(xcb_get_property_value_length(reply)) / sizeof(xcb_atom_t);
            std::free(reply);
        }
        std::printf("targets %zu\n", count);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

} // namespace

int main(int argc, char **argv)
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    makeWindow();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc >= 5) {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        return serve(text, std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]),
                     argc > 5 ? std::atol(argv[5]) : -1);
    }
    if (command == "read" && argc >= 3)
        return read(argv[2]);
    if (command == "poll" && argc >= 3)
        return poll(std::atoi(argv[2]));
    return 2;
}
