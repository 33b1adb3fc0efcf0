#include "editor/ClipboardText.h"

#include "document/KeywordDocument.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "tests/support/MessageBoxRecorder.h"
#include "ui/uMainForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include <xcb/xcb.h>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// Another program holding the clipboard, started with "serve": it offers bytes as
// UTF8_STRING, in pieces of a given size with a pause between them.
class ClipboardHolder
{
public:
    // announced: the size a piece-by-piece transfer gives, when not the true one (0: none).
    ClipboardHolder(const QByteArray &bytes, int piece, int pauseMs, int stopAfter = -1,
                    int announced = -1)
    {
        if (announced >= 0) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PEER_ANNOUNCED"), QString::number(announced));
            m_process.setProcessEnvironment(environment);
        }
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

class TestClipboardText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pasteFromAnotherProgram_data();
    void pasteFromAnotherProgram();
    void clickDuringSlowTransferActsAfterIt();
    void holderQuittingMidTransferIsReported();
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

void TestClipboardText::clickDuringSlowTransferActsAfterIt()
{
    // About a second of pieces; Copy is clicked a tenth of a second in. Had the click acted
    // in the middle, it would have copied "old" and taken the clipboard from the holder.
    const QByteArray list = RussianList(5000);
    const ClipboardHolder holder(list, 2048, 10);
    MessageBoxRecorder boxes;
    QTimer::singleShot(100, m_form.get(), [this] {
        ClickThroughServer(m_form.get(), m_form->CopyToCPButton->geometry().center());
    });
    m_form->PasteFromCPButton->click();
    const std::string pasted = EditorText(*m_form);
    QCOMPARE(pasted.size(), Cp1251(list).size() - 2);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    QCOMPARE(Cp1251(ReadAsAnotherProgram("UTF8_STRING")), pasted);
    QCOMPARE(boxes.boxes.size(), 0);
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
