#include "editor/ClipboardText.h"

#include "document/KeywordDocument.h"
#include "editor/ClipboardWait.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "tests/support/MessageBoxRecorder.h"
#include "ui/uMainForm.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <signal.h>
#include <xcb/xcb.h>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// The form another program offers its text in, and how it answers a request for it.
struct OfferedForm
{
    QString target = QStringLiteral("UTF8_STRING");
    QString type;   // the type of the answer, when not the target
    QString answer; // "refuse" or "never" (sends nothing, ever); empty: sends the text
};

// Another program holding the clipboard (or the primary selection), started with "serve": it
// offers bytes in one form (UTF8_STRING unless told), in pieces of a given size with a pause
// between them.
class ClipboardHolder
{
public:
    // announced: the size a piece-by-piece transfer gives, when not the true one (0: none); a
    // transfer with a size given goes piece by piece, however short.
    ClipboardHolder(const QByteArray &bytes, int piece, int pauseMs, int stopAfter = -1,
                    qint64 announced = -1, QClipboard::Mode mode = QClipboard::Clipboard,
                    const OfferedForm &form = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (announced >= 0)
            environment.insert(QStringLiteral("PEER_ANNOUNCED"), QString::number(announced));
        if (mode == QClipboard::Selection)
            environment.insert(QStringLiteral("PEER_SELECTION"), QStringLiteral("PRIMARY"));
        environment.insert(QStringLiteral("PEER_TARGET"), form.target);
        if (!form.type.isEmpty())
            environment.insert(QStringLiteral("PEER_TYPE"), form.type);
        if (!form.answer.isEmpty())
            environment.insert(QStringLiteral("PEER_ANSWER"), form.answer);
        m_process.setProcessEnvironment(environment);
        m_file.open();
        m_file.write(bytes);
        m_file.flush();
        QStringList arguments = {QStringLiteral("serve"), m_file.fileName(), QString::number(piece),
                                 QString::number(pauseMs)};
        if (stopAfter >= 0)
            arguments << QString::number(stopAfter);
        m_process.start(QStringLiteral(CLIPBOARD_PEER), arguments);
        if (!m_process.waitForReadyRead(10000) || !m_process.readLine().startsWith("ready"))
            qFatal("the clipboard holder did not start");
    }

    ~ClipboardHolder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    ClipboardHolder(const ClipboardHolder &) = delete;
    ClipboardHolder &operator=(const ClipboardHolder &) = delete;

    // Stops the holder where it is, as SIGSTOP does to a program that hangs: it answers
    // nothing more, and still holds the clipboard.
    void hang() { ::kill(pid_t(m_process.processId()), SIGSTOP); }

private:
    QTemporaryFile m_file;
    QProcess m_process;
};

// What another program reads from the clipboard in the given form, the event loop running
// meanwhile so that this program can answer.
QByteArray ReadAsAnotherProgram(const char *target)
{
    QProcess reader;
    QSignalSpy finished(&reader, &QProcess::finished);
    reader.start(QStringLiteral(CLIPBOARD_PEER), {QStringLiteral("read"), QLatin1String(target)});
    if (!finished.wait(20000) || reader.exitCode() != 0)
        return "(not read)";
    return reader.readAllStandardOutput();
}

// The clipboard as xclip reads it, the event loop running meanwhile.
QByteArray ReadWithXclip()
{
    QProcess xclip;
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!finished.wait(60000) || xclip.exitCode() != 0)
        return "(not read)";
    return xclip.readAllStandardOutput();
}

xcb_connection_t *Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t Atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        Connection(), xcb_intern_atom(Connection(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Whether a program other than this one holds the clipboard.
bool HeldByAnotherProgram()
{
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        Connection(), xcb_get_selection_owner(Connection(), Atom("CLIPBOARD")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    const xcb_setup_t *setup = xcb_get_setup(Connection());
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) != setup->resource_id_base;
}

// A press and release of the first mouse button at a point of the window, sent through the X
// server as a user's click would arrive.
void ClickThroughServer(QWidget *window, QPoint at)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const QPoint global = window->mapToGlobal(at);
    for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t event {};
        event.response_type = type;
        event.detail = 1;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = xcb_window_t(window->winId());
        event.root_x = int16_t(global.x());
        event.root_y = int16_t(global.y());
        event.event_x = int16_t(at.x());
        event.event_y = int16_t(at.y());
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        event.same_screen = 1;
        xcb_send_event(connection, 0, event.event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

// A key without modifiers pressed and released on the window, sent through the X server as a
// user's key would arrive; it goes to the window's focused widget.
void KeyThroughServer(QWidget *window, xcb_keysym_t keysym)
{
    xcb_connection_t *connection = Connection();
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)),
        nullptr);
    QVERIFY(mapping);
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < count * perKeycode && keycode == 0; ++i) {
        if (keysyms[i] == keysym)
            keycode = xcb_keycode_t(setup->min_keycode + i / perKeycode);
    }
    std::free(mapping);
    QVERIFY(keycode != 0);
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event {};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(setup).data->root;
        event.event = xcb_window_t(window->winId());
        event.same_screen = 1;
        xcb_send_event(connection, 0, event.event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

constexpr xcb_keysym_t KeyEscape = 0xFF1B;

// The window manager's close request, as the close box or Alt+F4 sends it.
void CloseThroughServer(QWidget *window)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Connection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(Connection());
}

// Calls act once, as soon as the paste under way shows that bytes have arrived.
std::unique_ptr<QObject> OnceReceiving(std::function<void()> act)
{
    auto context = std::make_unique<QObject>();
    QObject::connect(ClipboardWaitStatus::instance(), &ClipboardWaitStatus::textChanged,
                     context.get(),
                     [act = std::move(act), done = false](const QString &text) mutable {
                         if (done || text.isEmpty() || text.endsWith(QLatin1String(" 0 bytes")))
                             return;
                         done = true;
                         act();
                     });
    return context;
}

// Calls act once, after ms of the first paste that waits from now on.
std::unique_ptr<QObject> OnceWaitedFor(int ms, std::function<void()> act)
{
    auto context = std::make_unique<QObject>();
    QObject *timers = context.get();
    QObject::connect(ClipboardWaitStatus::instance(), &ClipboardWaitStatus::textChanged, timers,
                     [timers, ms, act = std::move(act), done = false](const QString &text) mutable {
                         if (done || text.isEmpty())
                             return;
                         done = true;
                         QTimer::singleShot(ms, timers, act);
                     });
    return context;
}

// What a holder does when asked for its text, besides sending it.
enum class HolderFault {
    Stalls,            // never answers, until the silence limit
    StallsUntilEscape, // never answers, until the user presses Escape
    Refuses,           // lists the form, then refuses to send it
    SendsNothing,      // sends an empty text
    SendsEmptyPiece,   // starts a piece-by-piece transfer whose first piece is empty
};

// Peak virtual memory of this process, in bytes.
qint64 PeakVirtualMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// The three ways to paste; the middle click pastes the primary selection.
enum class PasteRoute { Button, CtrlV, MiddleClick };

void Paste(TMainForm &form, PasteRoute route)
{
    KeywordEditor *list = form.RichViewEdit;
    switch (route) {
    case PasteRoute::Button:
        form.PasteFromCPButton->click();
        break;
    case PasteRoute::CtrlV:
        list->setFocus();
        list->selectAll();
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        break;
    case PasteRoute::MiddleClick:
        QTest::mouseClick(list->viewport(), Qt::MiddleButton, {}, QPoint(5, 5));
        break;
    }
}

QClipboard::Mode ModeOf(PasteRoute route)
{
    return route == PasteRoute::MiddleClick ? QClipboard::Selection : QClipboard::Clipboard;
}

QByteArray RussianList(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "купить ноутбук " + QByteArray::number(i) + "\r\n";
    return text;
}

// A list of count Russian keywords with CR LF, as UTF-8 and as the Windows-1251 the window
// shows (without the last break); every 10000th line holds a character of the code page's
// high half, one outside it and a byte of invalid UTF-8, the last two becoming '?'.
struct OfferedList
{
    QByteArray utf8;
    std::string cp1251;
    int replaced = 0;
};

OfferedList RussianListWithFaults(int count)
{
    OfferedList list;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        list.utf8 += "купить ноутбук " + QByteArray::fromStdString(number);
        list.cp1251 += "\xEA\xF3\xEF\xE8\xF2\xFC \xED\xEE\xF3\xF2\xE1\xF3\xEA " + number;
        if (i % 10000 == 0) {
            list.utf8 += " € 中\xC0 z";
            list.cp1251 += " \x88 ?? z";
            list.replaced += 2;
        }
        list.utf8 += "\r\n";
        list.cp1251 += "\r\n";
    }
    list.cp1251.resize(list.cp1251.size() - 2);
    return list;
}

std::string EditorText(TMainForm &form)
{
    return GetEditorText(form.RichViewEdit, false);
}

std::string Cp1251(const QByteArray &utf8)
{
    std::size_t replaced = 0;
    return Cp1251FromUtf8(QByteArray(utf8), replaced);
}

} // namespace

Q_DECLARE_METATYPE(PasteRoute)
Q_DECLARE_METATYPE(HolderFault)

class TestClipboardText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pasteFromAnotherProgram_data();
    void pasteFromAnotherProgram();
    void slowPasteShowsItsProgress();
    void inputDuringSlowPasteIsDropped();
    void userEndsSlowPaste_data();
    void userEndsSlowPaste();
    void silentHolderEndsPaste_data();
    void silentHolderEndsPaste();
    void holderQuittingMidTransferIsReported();
    void textFormsInOrderOfPreference();
    void pasteInEveryTextForm_data();
    void pasteInEveryTextForm();
    void everyFormWaitsAndFailsAlike_data();
    void everyFormWaitsAndFailsAlike();
    void announcedSizeReservesNoMoreThanArrives();
    void pollerHearsCopyAfterPaste();
    void copyOffersUtf8ToOtherPrograms();
    void copyOffersTheListAsItWasWhenCopied();
    void copyInTheListGivesCrLf();

private:
    std::unique_ptr<TMainForm> m_form;
};

void TestClipboardText::init()
{
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    SetEditorText(m_form->RichViewEdit, "old"s);
}

void TestClipboardText::pasteFromAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("announced");
    QTest::addColumn<std::string>("loaded");
    QTest::addColumn<int>("replaced");

    QTest::newRow("Cyrillic and the high half") << QByteArray("мир\r\n€ № «ё»\r\n") << 65536 << -1
                                                << "\xEC\xE8\xF0\r\n\x88 \xB9 \xAB\xB8\xBB"s << 0;
    // One '?' for each character outside the code page and for each byte of invalid UTF-8.
    QTest::newRow("outside the code page") << QByteArray("a\xF0\x9F\x98\x80"
                                                         "b\xFF"
                                                         "c\xE4\xB8\xAD")
                                           << 65536 << -1 << "a?b?c?"s << 3;
    QTest::newRow("ends at NUL") << QByteArray("abc\0def", 7) << 65536 << -1 << "abc"s << 0;
    const QByteArray list = RussianList(20000);
    QTest::newRow("in pieces") << list << 4096 << -1
                               << Cp1251(list).substr(0, Cp1251(list).size() - 2) << 0;
    // Megabytes in pieces of no announced size, as xclip sends them, or of a size too small;
    // a NUL ends the text.
    const OfferedList faults = RussianListWithFaults(200000);
    const QByteArray offered = faults.utf8 + QByteArray("\0after the end", 14);
    QTest::newRow("megabytes, no size given")
        << offered << 262144 << 0 << faults.cp1251 << faults.replaced;
    QTest::newRow("megabytes, more than announced")
        << offered << 262144 << 1000000 << faults.cp1251 << faults.replaced;
}

void TestClipboardText::pasteFromAnotherProgram()
{
    QFETCH(QByteArray, offered);
    QFETCH(int, piece);
    QFETCH(int, announced);
    QFETCH(std::string, loaded);
    QFETCH(int, replaced);

    const ClipboardHolder holder(offered, piece, 0, -1, announced);
    KeywordEditor *list = m_form->RichViewEdit;
    // The Paste button, and Ctrl+V over the whole list, each as one step that undo takes back.
    const std::function<void()> routes[] = {
        [this] { m_form->PasteFromCPButton->click(); },
        [list] {
            list->setFocus();
            list->selectAll();
            QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        },
    };
    for (const auto &paste : routes) {
        MessageBoxRecorder boxes;
        paste();
        QCOMPARE(EditorText(*m_form), loaded);
        QCOMPARE(boxes.boxes.size(), replaced > 0 ? 1 : 0);
        if (replaced > 0)
            QVERIFY(boxes.boxes[0].text.startsWith(QString::number(replaced) + u' '));
        list->undo();
        QCOMPARE(EditorText(*m_form), "old"s);
    }
}

void TestClipboardText::slowPasteShowsItsProgress()
{
    const QByteArray list = RussianList(5000);
    const ClipboardHolder holder(list, 2048, 10);
    const auto *status = m_form->findChild<QLabel *>(QStringLiteral("PasteStatusLabel"));
    QVERIFY(status);
    Qt::CursorShape pointer = Qt::ArrowCursor;
    QString shown;
    const auto probe = OnceReceiving([&] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            pointer = cursor->shape();
        if (status->isVisible())
            shown = status->text();
    });
    m_form->PasteFromCPButton->click();
    QCOMPARE(EditorText(*m_form).size(), Cp1251(list).size() - 2);
    QCOMPARE(pointer, Qt::WaitCursor);
    QVERIFY2(shown.startsWith(QStringLiteral("Receiving: ")) &&
                 shown.endsWith(QStringLiteral("kB")),
             qPrintable(shown));
    QVERIFY(!status->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestClipboardText::inputDuringSlowPasteIsDropped()
{
    // About a second of pieces. Keys typed into the list and a click on Copy meanwhile must
    // neither act then nor be replayed afterwards, on the new list: had Copy acted, it would
    // have taken the clipboard from the holder.
    const QByteArray list = RussianList(5000);
    const ClipboardHolder holder(list, 2048, 10);
    MessageBoxRecorder boxes;
    m_form->RichViewEdit->setFocus();
    const auto typing = OnceReceiving([this] {
        KeyThroughServer(m_form.get(), 'z');
        KeyThroughServer(m_form.get(), 'z');
        ClickThroughServer(m_form.get(), m_form->CopyToCPButton->geometry().center());
    });
    m_form->PasteFromCPButton->click();
    const std::string pasted = Cp1251(list).substr(0, Cp1251(list).size() - 2);
    QCOMPARE(EditorText(*m_form), pasted);
    // A key typed now lands at the caret, after anything replayed from the paste's time.
    m_form->RichViewEdit->setFocus();
    KeyThroughServer(m_form.get(), 'q');
    QTRY_VERIFY(EditorText(*m_form) != pasted);
    QCOMPARE(EditorText(*m_form), "q" + pasted);
    QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    QCOMPARE(boxes.boxes.size(), 0);
}

void TestClipboardText::userEndsSlowPaste_data()
{
    QTest::addColumn<PasteRoute>("route");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Paste button, Escape") << PasteRoute::Button << false;
    QTest::newRow("Ctrl+V, Escape") << PasteRoute::CtrlV << false;
    QTest::newRow("middle click, Escape") << PasteRoute::MiddleClick << false;
    QTest::newRow("Paste button, close box") << PasteRoute::Button << true;
    QTest::newRow("middle click, close box") << PasteRoute::MiddleClick << true;
}

void TestClipboardText::userEndsSlowPaste()
{
    QFETCH(PasteRoute, route);
    QFETCH(bool, closeBox);

    // Several seconds of pieces, ended at the first of them.
    const ClipboardHolder holder(RussianList(20000), 2048, 20, -1, -1, ModeOf(route));
    MessageBoxRecorder boxes;
    m_form->RichViewEdit->setFocus();
    const auto ending = OnceReceiving([this, closeBox] {
        if (closeBox)
            CloseThroughServer(m_form.get());
        else
            KeyThroughServer(m_form.get(), KeyEscape);
    });
    Paste(*m_form, route);
    QCOMPARE(EditorText(*m_form), "old"s);
    QCOMPARE(boxes.boxes.size(), 0);
    // Closed the usual way once the paste is over; Escape leaves the window open.
    if (closeBox)
        QTRY_VERIFY(!m_form->isVisible());
    else
        QVERIFY(m_form->isVisible());
}

void TestClipboardText::silentHolderEndsPaste_data()
{
    QTest::addColumn<PasteRoute>("route");
    QTest::newRow("Paste button") << PasteRoute::Button;
    QTest::newRow("Ctrl+V") << PasteRoute::CtrlV;
    QTest::newRow("middle click") << PasteRoute::MiddleClick;
}

void TestClipboardText::silentHolderEndsPaste()
{
    QFETCH(PasteRoute, route);

    SetSelectionSilenceLimit(std::chrono::milliseconds(300));
    const auto restore =
        qScopeGuard([] { SetSelectionSilenceLimit(DefaultSelectionSilenceLimit); });
    ClipboardHolder holder(RussianList(20000), 2048, 20, -1, -1, ModeOf(route));
    MessageBoxRecorder boxes;
    const auto hanging = OnceReceiving([&holder] { holder.hang(); });
    Paste(*m_form, route);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("stopped answering")),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(EditorText(*m_form), "old"s);
    QVERIFY(m_form->isVisible());
}

void TestClipboardText::holderQuittingMidTransferIsReported()
{
    const ClipboardHolder holder(RussianList(5000), 2048, 0, 3);
    MessageBoxRecorder boxes;
    m_form->PasteFromCPButton->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("before all of its text was read")));
    QCOMPARE(EditorText(*m_form), "old"s);
}

void TestClipboardText::textFormsInOrderOfPreference()
{
    using C = SelectionCharset;
    // Most preferred first: the forms that carry every character before those that may not.
    const struct
    {
        const char *name;
        SelectionCharset charset;
    } forms[] = {
        {"UTF8_STRING", C::Utf8},
        {"text/plain;charset=UTF-8", C::Utf8},
        {"text/plain; charset=\"windows-1251\"", C::Cp1251},
        {"COMPOUND_TEXT", C::CompoundText},
        {"TEXT", C::Detect},
        {"STRING", C::Latin1},
        {"text/plain", C::Detect},
    };
    int rank = -1;
    for (const auto &[name, charset] : forms) {
        const std::optional<TextTarget> form = TextTargetOf(name);
        QVERIFY2(form, name);
        QVERIFY2(form->charset == charset, name);
        QVERIFY2(form->rank > rank, name);
        QCOMPARE(form->byReplyType, std::string_view(name) == "TEXT");
        rank = form->rank;
    }
    for (const char *name :
         {"TARGETS", "image/png", "text/html", "text/plainer", "text/plain;charset=koi8-r"})
        QVERIFY2(!TextTargetOf(name), name);
}

void TestClipboardText::pasteInEveryTextForm_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<std::string>("loaded");
    QTest::addColumn<int>("replaced");

    const QString text = QStringLiteral("text/plain;charset=");
    // Latin-1's é is й in Windows-1251: read as the wrong code page, it would not become '?'.
    QTest::newRow("STRING is Latin-1") << QStringLiteral("STRING") << QString()
                                       << QByteArray("caf\xE9 \xAB"
                                                     "1\xBB")
                                       << "caf? \xAB"
                                          "1\xBB"s
                                       << 1;
    QTest::newRow("TEXT answered as STRING") << QStringLiteral("TEXT") << QStringLiteral("STRING")
                                             << QByteArray("caf\xE9") << "caf?"s << 1;
    QTest::newRow("TEXT answered as UTF8_STRING")
        << QStringLiteral("TEXT") << QStringLiteral("UTF8_STRING") << QByteArray("мир")
        << "\xEC\xE8\xF0"s << 0;
    // Cyrillic on the right half, Latin-1 again, a UTF-8 segment, a set of two-byte characters.
    QTest::newRow("TEXT answered as compound text")
        << QStringLiteral("TEXT") << QStringLiteral("COMPOUND_TEXT")
        << QByteArray("a \x1B-L\xDC\xD8\xE0\x1B-A \xE9 \x1B%Gё\x1B%@ \x1B$(B\x30\x21\x1B(Bz")
        << "a \xEC\xE8\xF0 ? \xB8 ?z"s << 2;
    QTest::newRow("UTF-8 named") << text + "utf-8" << QString() << QByteArray("мир")
                                 << "\xEC\xE8\xF0"s << 0;
    QTest::newRow("Windows-1251 named")
        << text + "windows-1251" << QString() << QByteArray("\xEC\xE8\xF0 \xB9")
        << "\xEC\xE8\xF0 \xB9"s << 0;
    QTest::newRow("ISO 8859-5 named")
        << text + "iso-8859-5" << QString() << QByteArray("\xDC\xD8\xE0 \xF0")
        << "\xEC\xE8\xF0 \xB9"s << 0;
    QTest::newRow("UTF-16LE named")
        << text + "UTF-16LE" << QString() << QByteArray("\x3C\x04\x38\x04\x40\x04", 6)
        << "\xEC\xE8\xF0"s << 0;
    QTest::newRow("UTF-16 with a byte-order mark")
        << text + "utf-16" << QString() << QByteArray("\xFF\xFE\x3C\x04\x38\x04\x40\x04", 8)
        << "\xEC\xE8\xF0"s << 0;
    QTest::newRow("UTF-16 without a mark is big-endian")
        << text + "utf-16" << QString() << QByteArray("\x04\x3C\x04\x38\x04\x40", 6)
        << "\xEC\xE8\xF0"s << 0;
    QTest::newRow("UTF-16 ends at NUL")
        << text + "utf-16le" << QString() << QByteArray("a\0\0\0b\0", 6) << "a"s << 0;
    QTest::newRow("STRING ends at NUL")
        << QStringLiteral("STRING") << QString() << QByteArray("ab\0cd", 5) << "ab"s << 0;
    QTest::newRow("unnamed, holding UTF-8")
        << QStringLiteral("text/plain") << QString() << QByteArray("мир") << "\xEC\xE8\xF0"s << 0;
    QTest::newRow("unnamed, holding Windows-1251")
        << QStringLiteral("text/plain") << QString() << QByteArray("\xEC\xE8\xF0")
        << "\xEC\xE8\xF0"s << 0;
}

void TestClipboardText::pasteInEveryTextForm()
{
    QFETCH(QString, target);
    QFETCH(QString, type);
    QFETCH(QByteArray, offered);
    QFETCH(std::string, loaded);
    QFETCH(int, replaced);

    const ClipboardHolder holder(offered, 65536, 0, -1, -1, QClipboard::Clipboard,
                                 {target, type, {}});
    MessageBoxRecorder boxes;
    m_form->PasteFromCPButton->click();
    QCOMPARE(EditorText(*m_form), loaded);
    QCOMPARE(boxes.boxes.size(), replaced > 0 ? 1 : 0);
    if (replaced > 0)
        QVERIFY(boxes.boxes[0].text.startsWith(QString::number(replaced) + u' '));
}

void TestClipboardText::everyFormWaitsAndFailsAlike_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<HolderFault>("fault");
    QTest::addColumn<PasteRoute>("route");

    const struct
    {
        HolderFault fault;
        const char *name;
    } faults[] = {
        {HolderFault::Stalls, "stalls"},
        {HolderFault::StallsUntilEscape, "stalls until Escape"},
        {HolderFault::Refuses, "refuses"},
        {HolderFault::SendsNothing, "sends an empty text"},
        {HolderFault::SendsEmptyPiece, "sends an empty first piece"},
    };
    for (const char *target : {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8",
                               "text/plain;charset=windows-1251", "text/plain"}) {
        for (const auto &[fault, name] : faults) {
            QTest::addRow("%s %s, Paste button", target, name)
                << QString::fromLatin1(target) << fault << PasteRoute::Button;
            // The wait itself is the same whichever way the paste began.
            if (fault != HolderFault::Stalls && fault != HolderFault::StallsUntilEscape)
                QTest::addRow("%s %s, Ctrl+A Ctrl+V", target, name)
                    << QString::fromLatin1(target) << fault << PasteRoute::CtrlV;
        }
    }
}

void TestClipboardText::everyFormWaitsAndFailsAlike()
{
    QFETCH(QString, target);
    QFETCH(HolderFault, fault);
    QFETCH(PasteRoute, route);

    const bool stalls = fault == HolderFault::Stalls || fault == HolderFault::StallsUntilEscape;
    // Escape comes long before the limit: a wait that ignored it would end with the box.
    SetSelectionSilenceLimit(std::chrono::milliseconds(fault == HolderFault::Stalls ? 400 : 5000));
    const auto restore =
        qScopeGuard([] { SetSelectionSilenceLimit(DefaultSelectionSilenceLimit); });
    OfferedForm form {target, {}, {}};
    if (fault == HolderFault::Refuses)
        form.answer = QStringLiteral("refuse");
    else if (stalls)
        form.answer = QStringLiteral("never");
    const ClipboardHolder holder(
        fault == HolderFault::Refuses ? QByteArray("never sent") : QByteArray(), 65536, 0, -1,
        fault == HolderFault::SendsEmptyPiece ? 1000 : -1, QClipboard::Clipboard, form);
    KeywordEditor *list = m_form->RichViewEdit;
    SetEditorText(list, "kept\r\ntoo"s);

    // What the user sees while the holder is silent, and their Escape.
    const auto *status = m_form->findChild<QLabel *>(QStringLiteral("PasteStatusLabel"));
    QVERIFY(status);
    QString shown;
    Qt::CursorShape pointer = Qt::ArrowCursor;
    const auto waiting = OnceWaitedFor(150, [&] {
        shown = status->isVisible() ? status->text() : QString();
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            pointer = cursor->shape();
        if (fault == HolderFault::StallsUntilEscape)
            KeyThroughServer(m_form.get(), KeyEscape);
    });

    QSignalSpy changes(list, &KeywordEditor::textChanged);
    MessageBoxRecorder boxes;
    Paste(*m_form, route);
    QCOMPARE(EditorText(*m_form), "kept\r\ntoo"s);
    QCOMPARE(changes.count(), 0);
    if (stalls) {
        QVERIFY2(shown.startsWith(QStringLiteral("Receiving: ")), qPrintable(shown));
        QCOMPARE(pointer, Qt::WaitCursor);
    }
    switch (fault) {
    case HolderFault::Stalls:
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("stopped answering")),
                 qPrintable(boxes.boxes[0].text));
        break;
    case HolderFault::StallsUntilEscape:
        QCOMPARE(boxes.boxes.size(), 0);
        break;
    case HolderFault::Refuses:
    case HolderFault::SendsNothing:
    case HolderFault::SendsEmptyPiece:
        if (route == PasteRoute::Button) {
            // As for an empty clipboard.
            QCOMPARE(boxes.boxes.size(), 1);
            QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
            QCOMPARE(boxes.boxes[0].text, QStringLiteral("There is no text on the Clipboard"));
        } else {
            QCOMPARE(boxes.boxes.size(), 0);
            QVERIFY(list->hasSelection());
            QCOMPARE(list->selectionStart(), int64_t(0));
            QCOMPARE(list->selectionEnd(), list->document()->size());
        }
        break;
    }
    QVERIFY(!status->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestClipboardText::announcedSizeReservesNoMoreThanArrives()
{
    // Four gigabytes announced, a thousand bytes sent.
    const QByteArray offered = RussianList(100).left(1000);
    const ClipboardHolder holder(offered, 100, 0, -1, 4000000000);
    const qint64 peakBefore = PeakVirtualMemory();
    QVERIFY(peakBefore > 0);
    std::size_t replaced = 0;
    const std::optional<std::string> text = ReadClipboardText(QClipboard::Clipboard, replaced);
    QVERIFY(text);
    QCOMPARE(*text, Cp1251(offered));
    QVERIFY2(PeakVirtualMemory() - peakBefore < (qint64(1) << 30),
             qPrintable(QString::number(PeakVirtualMemory() - peakBefore)));
    // Handed over with little room beyond the text.
    QVERIFY2(text->capacity() - text->size() < (std::size_t(1) << 20),
             qPrintable(QString::number(text->capacity())));
}

void TestClipboardText::pollerHearsCopyAfterPaste()
{
    // Megabytes from another program, which a third one asks for its TARGETS all the while, as
    // clipboard managers do. Paste and Copy are clicked at once, as a user's clicks through the
    // server: that Copy is dropped; one clicked once the list is in takes the clipboard, and
    // the third program hears the window from then on.
    const QByteArray list = RussianList(300000);
    const ClipboardHolder holder(list, 262144, 0);
    QProcess poller;
    poller.start(QStringLiteral(CLIPBOARD_PEER), {QStringLiteral("poll"), QStringLiteral("20")});
    QVERIFY(poller.waitForStarted());
    const auto stopPoller = qScopeGuard([&poller] {
        poller.kill();
        poller.waitForFinished();
    });
    const std::string pasted = Cp1251(list).substr(0, Cp1251(list).size() - 2);
    ClickThroughServer(m_form.get(), m_form->PasteFromCPButton->geometry().center());
    ClickThroughServer(m_form.get(), m_form->CopyToCPButton->geometry().center());
    // Generous watchdogs: a stall fails the test instead of hanging it.
    QTRY_VERIFY_WITH_TIMEOUT(EditorText(*m_form) == pasted, 60000);
    QVERIFY(HeldByAnotherProgram());
    ClickThroughServer(m_form.get(), m_form->CopyToCPButton->geometry().center());
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->ownsClipboard(), 60000);
    QVERIFY(!HeldByAnotherProgram());
    // The holder offers two forms; the window offers more.
    QByteArray answers;
    const auto heardTheWindow = [&] {
        answers += poller.readAllStandardOutput();
        for (const QByteArray &line : answers.split('\n')) {
            if (line.startsWith("targets ") && line.mid(8).toInt() > 2)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heardTheWindow(), 60000);
    QCOMPARE(Cp1251(ReadAsAnotherProgram("UTF8_STRING")), pasted);
}

void TestClipboardText::copyOffersUtf8ToOtherPrograms()
{
    SetEditorText(m_form->RichViewEdit, "\r\n  \xEC\xE8\xF0\r\n\x88 \xB9\t\r\n\r\n"s);
    m_form->CopyToCPButton->click();
    const QByteArray expected = "мир\r\n€ №";
    QCOMPARE(ReadAsAnotherProgram("UTF8_STRING"), expected);
    QCOMPARE(ReadAsAnotherProgram("text/plain;charset=utf-8"), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(expected));

    // The selection through the context menu, trimmed the same way.
    m_form->RichViewEdit->setSelection(1, 7);
    m_form->ResultCopyAction->trigger();
    QCOMPARE(ReadAsAnotherProgram("UTF8_STRING"), QByteArray("мир"));
}

void TestClipboardText::copyOffersTheListAsItWasWhenCopied()
{
    // Megabytes: the copy is kept in parts of a few, and sent in pieces of one.
    const QByteArray list = RussianList(300000);
    SetEditorText(m_form->RichViewEdit, Cp1251(list));
    m_form->CopyToCPButton->click();
    // Edited where the list's bytes lie, before any program has asked for the copy.
    KeywordEditor *editor = m_form->RichViewEdit;
    editor->setFocus();
    editor->setCursorPosition(0);
    QTest::keyClicks(editor, "zz");
    editor->setSelection(100, 5000);
    QTest::keyClick(editor, Qt::Key_Delete);

    const QByteArray expected = list.left(list.size() - 2);
    QCOMPARE(ReadWithXclip(), expected);
    // Asked again, the same bytes.
    QCOMPARE(ReadWithXclip(), expected);
}

void TestClipboardText::copyInTheListGivesCrLf()
{
    KeywordEditor *editor = m_form->RichViewEdit;
    SetEditorText(editor, "one\r\n\xEC\xE8\xF0 \r\n\r\ntwo"s);
    editor->setFocus();
    // From the middle of "one" to the empty line: trimmed, and CR LF between the lines, as
    // the window's Copy gives them.
    editor->setSelection(1, 9);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(ReadWithXclip(), QByteArray("ne\r\nмир"));

    // The context menu's Copy gives the same.
    m_form->ResultCopyAction->trigger();
    QCOMPARE(ReadWithXclip(), QByteArray("ne\r\nмир"));
}

QTEST_MAIN(TestClipboardText)
#include "test_ClipboardText.moc"
