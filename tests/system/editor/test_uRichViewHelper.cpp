#include "editor/uRichViewHelper.h"

#include "editor/KeywordEditor.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>
#include <string>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<int32_t>)

class TestEditorTextBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void selectionExport();
    void softLineBreakExportsAsCrLf();
    void oneChangeEventPerLoad();
    void loadIsOneUndoableStep();
    void pointerRestoredWhenLoadingThrows();
    void deleteSelection();
    void reloadWithLinesLeftOut_data();
    void reloadWithLinesLeftOut();
    void keepLinesAsLoadingThem_data();
    void keepLinesAsLoadingThem();
};

void TestEditorTextBridge::roundTrip_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<int>("lines");

    // The document's line rules have their own tests; these rows show that the bridge loads
    // the text and gives it back trimmed, lines joined by CR LF, every byte as it was.
    QTest::newRow("empty text") << ""s
                                << ""s << 1;
    QTest::newRow("lines joined by CR LF, blank ends trimmed") << "\r\n \r\n  a b \n\rc \r\n\r\n"s
                                                               << "a b \r\nc"s << 6;

    std::string allBytes;
    for (int byte = 0x21; byte <= 0xFF; ++byte)
        allBytes += char(byte);
    QTest::newRow("every printable byte survives") << allBytes << allBytes << 1;
}

void TestEditorTextBridge::roundTrip()
{
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QFETCH(int, lines);

    KeywordEditor editor;
    SetEditorText(&editor, text);
    QCOMPARE(GetEditorText(&editor, false), expected);
    QCOMPARE(editor.document()->lineCount(), int64_t(lines));
}

void TestEditorTextBridge::selectionExport()
{
    KeywordEditor editor;
    SetEditorText(&editor, "one\r\ntwo\r\nthree");
    QCOMPARE(GetEditorText(&editor, true), ""s);

    editor.setSelection(1, 10);
    QCOMPARE(GetEditorText(&editor, true), "ne\r\ntwo\r\nth"s);
    // The caret may stand at either end.
    editor.setSelection(10, 1);
    QCOMPARE(GetEditorText(&editor, true), "ne\r\ntwo\r\nth"s);

    // Selecting just the break and the blanks around it gives nothing once trimmed.
    editor.setSelection(3, 4);
    QCOMPARE(GetEditorText(&editor, true), ""s);
}

void TestEditorTextBridge::softLineBreakExportsAsCrLf()
{
    // Shift+Enter puts a line separator inside a paragraph; it still ends a keyword.
    KeywordEditor editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTest::keyClicks(&editor, "a");
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor, "b");
    QCOMPARE(GetEditorText(&editor, false), "a\r\nb"s);
}

void TestEditorTextBridge::oneChangeEventPerLoad()
{
    KeywordEditor editor;
    QSignalSpy changes(&editor, &KeywordEditor::textChanged);
    for (const std::string &text : {"a\r\nb\r\nc"s, ""s, "\r\n"s}) {
        changes.clear();
        SetEditorText(&editor, text);
        QCOMPARE(changes.count(), 1);
    }
    QVERIFY(editor.isModified());
}

void TestEditorTextBridge::loadIsOneUndoableStep()
{
    KeywordEditor editor;
    editor.insertBytes("typed");
    SetEditorText(&editor, "loaded\r\nlines");
    ClearDocument(&editor);
    QSignalSpy changes(&editor, &KeywordEditor::textChanged);
    // Each replacement comes back whole with one undo, the typing before them after it.
    editor.undo();
    QCOMPARE(GetEditorText(&editor, false), "loaded\r\nlines"s);
    editor.undo();
    QCOMPARE(GetEditorText(&editor, false), "typed"s);
    QCOMPARE(changes.count(), 2);
    editor.redo();
    QCOMPARE(GetEditorText(&editor, false), "loaded\r\nlines"s);
    QCOMPARE(editor.cursorPosition(), int64_t(0));
}

void TestEditorTextBridge::pointerRestoredWhenLoadingThrows()
{
    KeywordEditor editor;
    Qt::CursorShape shapeWhileLoading = Qt::ArrowCursor;
    connect(&editor, &KeywordEditor::textChanged, &editor, [&shapeWhileLoading] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            shapeWhileLoading = cursor->shape();
        throw std::runtime_error("handler failed");
    });

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, SetEditorText(&editor, "a\r\nb"));
    QCOMPARE(shapeWhileLoading, Qt::WaitCursor);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(GetEditorText(&editor, false), "a\r\nb"s);
}

void TestEditorTextBridge::deleteSelection()
{
    KeywordEditor editor;
    SetEditorText(&editor, "one\r\ntwo");
    QSignalSpy changes(&editor, &KeywordEditor::textChanged);

    DeleteSelection(&editor);
    QCOMPARE(changes.count(), 0);

    editor.setSelection(3, 7);
    editor.setReadOnly(true);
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

void TestEditorTextBridge::reloadWithLinesLeftOut_data()
{
    // A cleaning run gives back the document's lines with some left out; loading that must
    // give the same document as loading it into an empty editor, whatever the document held.
    QTest::addColumn<std::string>("before");
    QTest::addColumn<std::string>("after");

    QTest::newRow("lines left out everywhere") << "a\r\nb\r\nc\r\nd\r\ne\r\n"s
                                               << "b\r\nd\r\n"s;
    QTest::newRow("to empty") << "a\r\nb\r\n"s
                              << ""s;

    // Long enough to be read in several goes.
    std::string many;
    std::string everyThirdOut;
    for (int i = 0; i < 10000; ++i) {
        const std::string line = i % 5 == 0 ? "" : "kw " + std::to_string(i % 977);
        many += line + "\r\n";
        if (i % 3 != 0)
            everyThirdOut += line + "\r\n";
    }
    QTest::newRow("ten thousand lines, every third left out") << many << everyThirdOut;
}

void TestEditorTextBridge::reloadWithLinesLeftOut()
{
    QFETCH(std::string, before);
    QFETCH(std::string, after);

    KeywordEditor fresh;
    SetEditorText(&fresh, after);
    const auto paragraphs = [](const KeywordEditor &editor) {
        std::vector<std::string> texts;
        for (int64_t i = 0; i < editor.document()->lineCount(); ++i)
            texts.emplace_back(editor.document()->line(i));
        return texts;
    };

    KeywordEditor editor;
    SetEditorText(&editor, before);
    // What could be redone goes, as with any edit; the load itself can be undone.
    editor.insertBytes("typed");
    editor.undo();
    QVERIFY(editor.document()->canRedo());
    QSignalSpy changes(&editor, &KeywordEditor::textChanged);
    SetEditorText(&editor, after);
    QCOMPARE(paragraphs(editor), paragraphs(fresh));
    QCOMPARE(GetEditorText(&editor, false), GetEditorText(&fresh, false));
    QCOMPARE(changes.count(), 1);
    QVERIFY(!editor.document()->canRedo());
    QCOMPARE(editor.cursorPosition(), int64_t(0));
    editor.undo();
    KeywordEditor original;
    SetEditorText(&original, before);
    QCOMPARE(paragraphs(editor), paragraphs(original));
}

void TestEditorTextBridge::keepLinesAsLoadingThem_data()
{
    QTest::addColumn<std::string>("before");
    QTest::addColumn<std::vector<int32_t>>("kept");

    QTest::newRow("shuffled, with trimmed ends")
        << "\r\n  a \r\n\r\nb\r\n c \r\n\r\n"s << std::vector<int32_t> {3, 0, 2, 1};
    // A blank document gives a run no keywords at all.
    QTest::newRow("empty document") << ""s << std::vector<int32_t> {};
}

void TestEditorTextBridge::keepLinesAsLoadingThem()
{
    QFETCH(std::string, before);
    QFETCH(std::vector<int32_t>, kept);

    KeywordEditor editor;
    SetEditorText(&editor, before);
    const std::string exported = GetEditorText(&editor, false);
    std::vector<std::string> lines;
    for (std::size_t from = 0;;) {
        const std::size_t at = exported.find("\r\n", from);
        lines.push_back(exported.substr(from, at - from));
        if (at == std::string::npos)
            break;
        from = at + 2;
    }
    std::string joined;
    for (const int32_t k : kept)
        joined += lines[std::size_t(k)] + "\r\n";
    KeywordEditor fresh;
    SetEditorText(&fresh, joined);

    editor.insertBytes("typed");
    editor.undo();
    SetEditorText(&editor, before);
    editor.setSelection(1, 2);
    // A run names each kept line by where it begins in the document's trimmed text.
    const std::string_view trimmed = editor.document()->trimmedText();
    std::vector<int32_t> lineStarts = {0};
    for (std::size_t at = trimmed.find('\n'); at != std::string_view::npos;
         at = trimmed.find('\n', at + 1))
        lineStarts.push_back(int32_t(at + 1));
    std::vector<int32_t> starts;
    for (const int32_t k : kept)
        starts.push_back(lineStarts[std::size_t(k)]);
    QSignalSpy changes(&editor, &KeywordEditor::textChanged);
    KeepEditorKeywords(&editor, starts);
    QCOMPARE(changes.count(), 1);
    for (int64_t i = 0; i < std::max(editor.document()->lineCount(), fresh.document()->lineCount());
         ++i)
        QCOMPARE(
            std::string(editor.document()->line(std::min(i, editor.document()->lineCount() - 1))),
            std::string(fresh.document()->line(std::min(i, fresh.document()->lineCount() - 1))));
    QCOMPARE(editor.document()->lineCount(), fresh.document()->lineCount());
    QCOMPARE(editor.cursorPosition(), int64_t(0));
    // The run is taken back in one step.
    editor.undo();
    QCOMPARE(GetEditorText(&editor, false), exported);
}

QTEST_MAIN(TestEditorTextBridge)
#include "test_uRichViewHelper.moc"
