/*
 * Checks the helpers that load, export and delete text, here on a plain QPlainTextEdit. Loading
 * splits bytes into blocks at several kinds of line break; exporting joins them with CR LF and
 * trims blanks and control bytes at both ends, so a round trip normalises text rather than copying
 * it. The remaining tests cover side effects of a load: change signals, undo history and the wait
 * cursor, also when a signal handler throws.
 */
#include "ui/uRichViewHelper.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <stdexcept>
#include <string>

using namespace std::string_literals;

// Data rows hold their values by Qt metatype, so std::string is declared as one for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestRichViewHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void selectionExport();
    void softLineBreakExportsAsCrLf();
    void oneChangeEventPerLoad();
    void loadEmptiesUndoHistory();
    void pointerRestoredWhenLoadingThrows();
    void deleteSelection();
};

// Expected text is what export gives after trimming, while lines counts the blocks as loaded. The
// two can differ: "a\r\n" exports as "a" but fills 2 blocks.
void TestRichViewHelper::roundTrip_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<int>("lines");

    // CR and LF pair up in either order, greedily from the left, and equal ones never pair:
    // "a\r\n\rb" is one CR LF break and one lone CR, so 3 lines. The s suffix keeps a NUL inside a
    // literal, where a plain C string would end.
    QTest::newRow("empty text") << ""s << ""s << 1;
    QTest::newRow("CR LF between lines") << "a\r\nb"s << "a\r\nb"s << 2;
    QTest::newRow("LF CR is one break") << "a\n\rb"s << "a\r\nb"s << 2;
    QTest::newRow("CR CR keeps the empty line") << "a\r\rb"s << "a\r\n\r\nb"s << 3;
    QTest::newRow("LF LF keeps the empty line") << "a\n\nb"s << "a\r\n\r\nb"s << 3;
    QTest::newRow("CR LF then lone CR") << "a\r\n\rb"s << "a\r\n\r\nb"s << 3;
    QTest::newRow("LF CR then lone LF") << "a\n\r\nb"s << "a\r\n\r\nb"s << 3;
    QTest::newRow("FF is a break") << "a\fb"s << "a\r\nb"s << 2;
    QTest::newRow("FF does not pair with LF") << "a\f\nb"s << "a\r\n\r\nb"s << 3;
    QTest::newRow("trailing break leaves an empty line") << "a\r\n"s << "a"s << 2;
    QTest::newRow("tab inside a line") << "a\tb"s << "a\tb"s << 1;
    QTest::newRow("tab at a line start") << "a\n\tb"s << "a\r\n\tb"s << 2;
    QTest::newRow("tabs at both ends trimmed") << "\ta\t"s << "a"s << 1;
    QTest::newRow("NUL becomes question mark") << "a\0b"s << "a?b"s << 1;
    // The literal is split before "b" because b is a hex digit and would be read as part of \x1F.
    QTest::newRow("vertical tab and control bytes kept") << "a\x0B\x01\x1F"
                                                            "b"s
                                                         << "a\x0B\x01\x1F"
                                                            "b"s
                                                         << 1;
    QTest::newRow("blank lines and spaces trimmed at both ends")
            << "\r\n \r\n  a b \r\n\r\n"s << "a b"s << 5;
    QTest::newRow("interior blanks kept") << "a  \r\n\r\n   b"s << "a  \r\n\r\n   b"s << 3;
    QTest::newRow("only blanks and control bytes") << " \x01\r\n\t\x1F\n"s << ""s << 3;

    std::string allBytes;
    // Starts above the blank, so nothing is trimmed at the ends. The counter is an int because an
    // 8-bit one could never pass 0xFF and end the loop.
    for (int byte = 0x21; byte <= 0xFF; ++byte)
        allBytes += char(byte);
    QTest::newRow("every printable byte survives") << allBytes << allBytes << 1;
}

void TestRichViewHelper::roundTrip()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QFETCH(int, lines);

    QPlainTextEdit editor;
    SetEditorText(&editor, text);
    QCOMPARE(GetEditorText(&editor, false), expected);
    QCOMPARE(editor.document()->blockCount(), lines);
}

void TestRichViewHelper::selectionExport()
{
    QPlainTextEdit editor;
    SetEditorText(&editor, "one\r\ntwo\r\nthree");
    // Asking for the selection when there is none gives nothing, not the whole text.
    QCOMPARE(GetEditorText(&editor, true), ""s);

    QTextCursor cursor(editor.document());
    cursor.setPosition(1);
    // A block break is one position, so "two" starts at 4 and "three" at 8; 1 to 10 therefore
    // takes "ne", "two" and "th".
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QCOMPARE(GetEditorText(&editor, true), "ne\r\ntwo\r\nth"s);

    // Selecting just the break and the blanks around it gives nothing once trimmed.
    cursor.setPosition(3);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QCOMPARE(GetEditorText(&editor, true), ""s);
}

void TestRichViewHelper::softLineBreakExportsAsCrLf()
{
    // Shift+Enter puts a line separator inside a paragraph; it still ends a keyword.
    QPlainTextEdit editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTest::keyClicks(&editor, "a");
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor, "b");
    QCOMPARE(GetEditorText(&editor, false), "a\r\nb"s);
}

void TestRichViewHelper::oneChangeEventPerLoad()
{
    QPlainTextEdit editor;
    QSignalSpy changes(&editor, &QPlainTextEdit::textChanged);
    // Covers loads that fill, empty and leave only a break. The spy is cleared each time so that
    // every load is judged alone.
    for (const std::string &text : { "a\r\nb\r\nc"s, ""s, "\r\n"s }) {
        changes.clear();
        SetEditorText(&editor, text);
        QCOMPARE(changes.count(), 1);
    }
    QVERIFY(editor.document()->isModified());
}

void TestRichViewHelper::loadEmptiesUndoHistory()
{
    QPlainTextEdit editor;
    // Makes an undo step first, as an untouched editor would pass the check without the load doing
    // anything.
    editor.insertPlainText(QStringLiteral("typed"));
    QVERIFY(editor.document()->isUndoAvailable());
    SetEditorText(&editor, "loaded");
    QVERIFY(!editor.document()->isUndoAvailable());
    QVERIFY(!editor.document()->isRedoAvailable());
}

void TestRichViewHelper::pointerRestoredWhenLoadingThrows()
{
    QPlainTextEdit editor;
    // Starts as a shape other than the expected one, so the test fails if the handler never saw an
    // override cursor.
    Qt::CursorShape shapeWhileLoading = Qt::ArrowCursor;
    // Runs inside SetEditorText, while the wait cursor is set. It notes the shape before throwing,
    // and the exception then leaves through the loader.
    connect(&editor, &QPlainTextEdit::textChanged, &editor, [&shapeWhileLoading] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            shapeWhileLoading = cursor->shape();
        throw std::runtime_error("handler failed");
    });

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, SetEditorText(&editor, "a\r\nb"));
    QCOMPARE(shapeWhileLoading, Qt::WaitCursor);
    // The override cursor belongs to the whole application, so one left behind would outlive this
    // editor.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(GetEditorText(&editor, false), "a\r\nb"s);
}

void TestRichViewHelper::deleteSelection()
{
    QPlainTextEdit editor;
    SetEditorText(&editor, "one\r\ntwo");
    // Created after the load, so the load's own signal is not counted.
    QSignalSpy changes(&editor, &QPlainTextEdit::textChanged);

    DeleteSelection(&editor);
    QCOMPARE(changes.count(), 0);

    QTextCursor cursor(editor.document());
    cursor.setPosition(3);
    // From the break after "one" to the end of "two", which leaves a single line.
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    editor.setReadOnly(true);
    // The same selection is kept for both calls, so only the read-only flag explains why the first
    // does nothing.
    DeleteSelection(&editor);
    QCOMPARE(changes.count(), 0);

    editor.setReadOnly(false);
    DeleteSelection(&editor);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(GetEditorText(&editor, false), "one"s);
    // One editing step: a single undo brings the whole selection back.
    editor.undo();
    QCOMPARE(GetEditorText(&editor, false), "one\r\ntwo"s);
}

QTEST_MAIN(TestRichViewHelper)
#include "test_uRichViewHelper.moc"
