/*
 * Drives a KeywordEditor the way a user does, with synthetic key, input method, clipboard and
 * mouse events, then compares its bytes, anchor and caret with worked-out values. A fresh, focused
 * editor is made before each test and dropped after it, so tests share no text or undo history.
 * Positions are byte offsets in which a line break counts as one, whatever break the loaded text
 * used. Text is loaded through SetEditorText and read back line by line from the editor's
 * document, which keeps untrimmed bytes visible to the checks.
 */
#include "ui/KeywordEditor.h"
#include "ui/uRichViewHelper.h"

#include "tests/ui/MessageBoxRecorder.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

// Qt Test runs the private slots as tests, with init() before and cleanup() after each of them.
// The helpers sit under plain private so that they are not taken for tests.
class TestKeywordEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void editingKeys();
    void undoAndRedo();
    void typedTextBecomesSingleBytes();
    void ownPasteWarnsOfLostCharacters();
    void mouse();
    void hugeLine();

private:
    // Lines joined by "\n" with nothing after the last, so an index into this string is also an
    // editor position.
    std::string bytes() const;
    // Viewport point in the middle of a line's height, x pixels from the left edge; it holds only
    // while the view is not scrolled vertically.
    QPoint pointOf(int line, int x) const;

    // Owned here, and set only between init() and cleanup().
    std::unique_ptr<KeywordEditor> m_editor;
};

namespace {

// One key press, or typed text when text is not empty.
struct Key
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Not owned. The rows pass string literals, which outlive the Key.
    const char *text = "";
};

// The empty text is what makes Press() send a key click with these modifiers.
Key K(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, ""};
}

// Needs non-empty text: with "" Press() would click Key_unknown instead of typing.
Key T(const char *utf8)
{
    return {Qt::Key_unknown, Qt::NoModifier, utf8};
}

const auto Shift = Qt::ShiftModifier;
const auto Ctrl = Qt::ControlModifier;

// Sends the keys in order and synchronously, so the editor's state can be checked as soon as this
// returns.
void Press(KeywordEditor *editor, const std::vector<Key> &keys)
{
    for (const Key &key : keys) {
        if (*key.text) {
            // Key by key, as a keyboard layout sends them; QTest's own typing knows only ASCII.
            const QString text = QString::fromUtf8(key.text);
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A character beyond the BMP takes two UTF-16 units. Both go in one event, since a
                // lone half is no character: "ж中😀" is four units but three key presses, and the
                // test expects three bytes.
                const qsizetype units = text[i].isHighSurrogate() ? 2 : 1;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                text.mid(i, units));
                QCoreApplication::sendEvent(editor, &press);
                // Skips the low surrogate already sent; the loop's own ++i steps over the first
                // unit.
                i += units - 1;
            }
        } else
            QTest::keyClick(editor, key.key, key.modifiers);
    }
}

} // namespace

// The fixed font and size keep the pixel positions of the mouse test and the page height of the
// PgDn rows predictable. The waits matter because a window is exposed and activated
// asynchronously, and the paste test later compares the focus window with this one.
void TestKeywordEditor::init()
{
    m_editor = std::make_unique<KeywordEditor>();
    m_editor->setFont(QFont(QStringLiteral("Arial"), 10));
    m_editor->resize(300, 200);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_editor->windowHandle());
    m_editor->setFocus();
}

void TestKeywordEditor::cleanup()
{
    // Destroys the editor together with its undo history, so the next test cannot see either.
    m_editor.reset();
}

std::string TestKeywordEditor::bytes() const
{
    const KeywordDocument *document = m_editor->document();
    std::string text;
    // The break goes between lines only, so a last empty line still shows: the lines "abc" and ""
    // give "abc\n".
    for (int64_t i = 0; i < document->lineCount(); ++i)
        text.append(document->line(i)).append(i + 1 < document->lineCount() ? "\n" : "");
    return text;
}

QPoint TestKeywordEditor::pointOf(int line, int x) const
{
    // Rounded up to whole pixels, as line spacing can be fractional; half a line more lands
    // mid-row, where a rounding difference does not reach the neighbouring line.
    const int height = int(std::ceil(QFontMetricsF(m_editor->font()).lineSpacing()));
    return {x, line * height + height / 2};
}

// Table of single situations: load the same text, set anchor and caret, press keys, compare text
// and both ends of the selection.
void TestKeywordEditor::editingKeys()
{
    // Positions count every byte and one per line break: "alpha beta" is 0..10, its break 10,
    // "ab" 11..13, "longer line" 14..25.
    const std::string start = "alpha beta\nab\nlonger line";
    struct Row
    {
        const char *name;
        int64_t anchor;
        int64_t caret;
        std::vector<Key> keys;
        std::string lines;
        // Anchor and caret are compared separately because a selection has a direction:
        // Ctrl+Shift+Home from 25 must leave the anchor at 25 and the caret at 0, not the reverse.
        int64_t expectedAnchor;
        int64_t expectedCaret;
    };
    // Vertical moves show how the column is kept. From 8, Down reaches "ab", which has only 2
    // columns, so the caret stands at 13; the next Down returns to column 8 of the third line, 14
    // + 8 = 22. PgDn from 3 covers all three lines and keeps column 3, giving 17, while Down on
    // the last line runs to its end at 25. In the cut and paste row the text shrinks from 25 to 19
    // bytes, and pasting the 6 cut bytes at the end puts the caret back at 25.
    const Row rows[] = {
        {"Right moves a byte", 0, 0, {K(Qt::Key_Right)}, start, 1, 1},
        {"Shift+Right selects",
         0,
         0,
         {K(Qt::Key_Right, Shift), K(Qt::Key_Right, Shift)},
         start,
         0,
         2},
        {"Left ends a selection at its start", 2, 4, {K(Qt::Key_Left)}, start, 2, 2},
        {"Right at a line end goes to the next line", 10, 10, {K(Qt::Key_Right)}, start, 11, 11},
        {"End and Home", 3, 3, {K(Qt::Key_End)}, start, 10, 10},
        {"Home", 7, 7, {K(Qt::Key_Home)}, start, 0, 0},
        {"Shift+End selects to the line end", 3, 3, {K(Qt::Key_End, Shift)}, start, 3, 10},
        {"Ctrl+End", 3, 3, {K(Qt::Key_End, Ctrl)}, start, 25, 25},
        {"Ctrl+Shift+Home", 25, 25, {K(Qt::Key_Home, Ctrl | Shift)}, start, 25, 0},
        {"Down keeps its column past a short line",
         8,
         8,
         {K(Qt::Key_Down), K(Qt::Key_Down)},
         start,
         22,
         22},
        {"Down on the last line goes to its end", 16, 16, {K(Qt::Key_Down)}, start, 25, 25},
        {"Up on the first line goes to its start", 3, 3, {K(Qt::Key_Up)}, start, 0, 0},
        {"Shift+Down selects", 3, 3, {K(Qt::Key_Down, Shift)}, start, 3, 13},
        {"PgDn and PgUp", 3, 3, {K(Qt::Key_PageDown)}, start, 17, 17},
        {"PgUp", 17, 17, {K(Qt::Key_PageUp)}, start, 3, 3},
        {"Ctrl+Right by word, then over the break",
         0,
         0,
         {K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl), K(Qt::Key_Right, Ctrl)},
         start,
         11,
         11},
        {"Ctrl+Left by word", 10, 10, {K(Qt::Key_Left, Ctrl), K(Qt::Key_Left, Ctrl)}, start, 0, 0},
        {"Ctrl+Shift+Left selects a word", 10, 10, {K(Qt::Key_Left, Ctrl | Shift)}, start, 10, 6},
        {"Backspace joins lines",
         11,
         11,
         {K(Qt::Key_Backspace)},
         "alpha betaab\nlonger line",
         10,
         10},
        {"Delete at a line end joins lines",
         10,
         10,
         {K(Qt::Key_Delete)},
         "alpha betaab\nlonger line",
         10,
         10},
        {"Backspace deletes the selection",
         0,
         6,
         {K(Qt::Key_Backspace)},
         "beta\nab\nlonger line",
         0,
         0},
        {"Delete deletes the selection",
         14,
         21,
         {K(Qt::Key_Delete)},
         "alpha beta\nab\nline",
         14,
         14},
        {"Ctrl+Backspace deletes the word before",
         10,
         10,
         {K(Qt::Key_Backspace, Ctrl)},
         "alpha \nab\nlonger line",
         6,
         6},
        {"Ctrl+Delete deletes to the next word",
         0,
         0,
         {K(Qt::Key_Delete, Ctrl)},
         "beta\nab\nlonger line",
         0,
         0},
        {"Enter splits the line", 5, 5, {K(Qt::Key_Return)}, "alpha\n beta\nab\nlonger line", 6, 6},
        {"Shift+Enter splits the line too",
         5,
         5,
         {K(Qt::Key_Return, Shift)},
         "alpha\n beta\nab\nlonger line",
         6,
         6},
        {"Tab inserts a TAB", 0, 0, {K(Qt::Key_Tab)}, "\talpha beta\nab\nlonger line", 1, 1},
        {"typing replaces the selection", 0, 5, {T("omega")}, "omega beta\nab\nlonger line", 5, 5},
        {"Cyrillic is one byte, a character outside the code page '?'",
         0,
         0,
         {T("ж中😀")},
         "\xE6??alpha beta\nab\nlonger line",
         3,
         3},
        {"Ctrl+A selects all", 3, 3, {K(Qt::Key_A, Ctrl)}, start, 0, 25},
        {"Ctrl+X then Ctrl+V elsewhere moves text",
         0,
         6,
         {K(Qt::Key_X, Ctrl), K(Qt::Key_End, Ctrl), K(Qt::Key_V, Ctrl)},
         "beta\nab\nlonger linealpha ",
         25,
         25},
        {"Ctrl+C then Ctrl+V over a selection",
         0,
         5,
         {K(Qt::Key_C, Ctrl), K(Qt::Key_Right), K(Qt::Key_V, Ctrl)},
         "alphaalpha beta\nab\nlonger line",
         10,
         10},
    };
    for (const Row &row : rows) {
        // Reloading for each row undoes the previous row's edits. The CR LF breaks here come back
        // as one position each, which is why the expected numbers work.
        SetEditorText(m_editor.get(), "alpha beta\r\nab\r\nlonger line");
        m_editor->setSelection(row.anchor, row.caret);
        Press(m_editor.get(), row.keys);
        // The row name is the failure message, the only hint to which row failed. QVERIFY2 returns
        // at the first failure, so later rows are then not run.
        QVERIFY2(bytes() == row.lines, row.name);
        QVERIFY2(m_editor->anchorPosition() == row.expectedAnchor, row.name);
        QVERIFY2(m_editor->cursorPosition() == row.expectedCaret, row.name);
    }
}

void TestKeywordEditor::undoAndRedo()
{
    QSignalSpy changes(m_editor.get(), &KeywordEditor::textChanged);
    QTest::keyClicks(m_editor.get(), "abc");
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    QTest::keyClicks(m_editor.get(), "de");
    m_editor->setSelection(1, 2);
    QTest::keyClick(m_editor.get(), Qt::Key_Delete);
    QCOMPARE(bytes(), "ac\nde"s);
    // Three letters, one break, two letters and one deletion: 3 + 1 + 2 + 1 = 7 signals. Signals
    // count keystrokes, while undo steps below group a typed run.
    QCOMPARE(changes.count(), 7);

    // Each typed run, each break and each deletion is one step.
    const std::string steps[] = {"abc\nde", "abc\n", "abc", ""};
    for (const std::string &expected : steps) {
        QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytes(), expected);
    }
    // Four undo steps add four signals, 7 + 4 = 11. One more undo on an empty history must change
    // nothing and stay silent.
    QCOMPARE(changes.count(), 11);
    QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changes.count(), 11);

    // Redo works by both Ctrl+Y and Ctrl+Shift+Z. The first brings back the whole run "abc" with
    // the caret after it, the second the break; each signals once, so 11 becomes 13.
    QTest::keyClick(m_editor.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(bytes(), "abc"s);
    QCOMPARE(m_editor->cursorPosition(), int64_t(3));
    QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(bytes(), "abc\n"s);
    QCOMPARE(changes.count(), 13);

    // A new edit drops what could have been redone.
    QTest::keyClicks(m_editor.get(), "x");
    QTest::keyClick(m_editor.get(), Qt::Key_Y, Qt::ControlModifier);
    // Had the redo list survived the "x", Ctrl+Y would have brought the undone "de" back.
    QCOMPARE(bytes(), "abc\nx"s);
}

void TestKeywordEditor::typedTextBecomesSingleBytes()
{
    // What an input method commits goes in the same way as typed text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("мир 中"));
    QCoreApplication::sendEvent(m_editor.get(), &commit);
    // The Cyrillic letters become their Windows-1251 bytes, and the character that has none
    // becomes one '?'. toPlainText() turns the bytes back into letters, but the '?' stays, as the
    // original character is gone.
    QCOMPARE(bytes(), "\xEC\xE8\xF0 ?"s);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("мир ?"));
    QCOMPARE(GetEditorText(m_editor.get(), false), "\xEC\xE8\xF0 ?"s);
}

void TestKeywordEditor::ownPasteWarnsOfLostCharacters()
{
    SetEditorText(m_editor.get(), "old");
    m_editor->setCursorPosition(3);
    QSignalSpy changes(m_editor.get(), &KeywordEditor::textChanged);
    // Must exist before the paste, so that the warning is recorded rather than missed.
    MessageBoxRecorder boxes;

    QGuiApplication::clipboard()->setText(QStringLiteral(" Müller\nмир"));
    QTest::keyClick(m_editor.get(), Qt::Key_V, Qt::ControlModifier);
    // Only "ü" has no byte in the code page, hence the count of 1 in the message. The leading
    // blank and the line break are pasted as they are, and two pasted lines still make a single
    // change signal.
    QCOMPARE(bytes(), "old M?ller\n\xEC\xE8\xF0"s);
    QCOMPARE(changes.count(), 1);
    // Polled, because the box need not be open yet when the key click returns.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("1 character of the pasted text could not be "
                            "kept and was replaced by \"?\"."));
    // The keyboard is the editor's again once the box has closed.
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_editor->windowHandle());
    QVERIFY(m_editor->hasFocus());

    // Nothing lost, nothing said; the paste is one step.
    QGuiApplication::clipboard()->setText(QStringLiteral("\nплюс"));
    QTest::keyClick(m_editor.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bytes(), "old M?ller\n\xEC\xE8\xF0\n\xEF\xEB\xFE\xF1"s);
    // Runs the event loop for a moment, so that a box opened late would be counted by the next
    // check.
    QTest::qWait(20);
    QCOMPARE(boxes.boxes.size(), 1);
    m_editor->undo();
    QCOMPARE(bytes(), "old M?ller\n\xEC\xE8\xF0"s);
}

void TestKeywordEditor::mouse()
{
    SetEditorText(m_editor.get(), "alpha beta\r\nab\r\nlonger line");
    QWidget *view = m_editor->viewport();

    // One pixel from the left edge is still the first byte's near half, so the click lands on
    // position 11, the start of "ab".
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(1, 1));
    QCOMPARE(m_editor->cursorPosition(), int64_t(11));
    QVERIFY(!m_editor->hasSelection());
    // Right of a line's end is its end.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(0, 280));
    QCOMPARE(m_editor->cursorPosition(), int64_t(10));
    // Shift keeps the anchor at 10 from the previous click and moves only the caret, to 14 at the
    // start of the third line.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, pointOf(2, 1));
    QCOMPARE(m_editor->anchorPosition(), int64_t(10));
    QCOMPARE(m_editor->cursorPosition(), int64_t(14));

    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(2, 12));
    QCOMPARE(GetEditorText(m_editor.get(), true), "longer"s);

    // A drag from the start of the first line to past the end of the second.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, pointOf(0, 1));
    // A move is caused by no button, but the left one is given as held; that pair is what marks it
    // as a drag. The point is right of "ab", so the caret ends at 13.
    QMouseEvent move(QEvent::MouseMove, pointOf(1, 280), view->mapToGlobal(pointOf(1, 280)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, pointOf(1, 280));
    QCOMPARE(m_editor->anchorPosition(), int64_t(0));
    QCOMPARE(m_editor->cursorPosition(), int64_t(13));
}

void TestKeywordEditor::hugeLine()
{
    // A 100 MB keyword between two short ones: it loads, shows, and its end can be reached,
    // typed at and drawn, without the editor walking the whole line for a screen.
    const std::size_t length = std::size_t(100) << 20;
    // "first" takes 0 to 4 and its break 5, so the huge line starts at position 6.
    std::string text = "first\r\n";
    text.append(length, 'k');
    text += "\r\nlast";
    SetEditorText(m_editor.get(), text);
    // Assigning a new string lets the test's own 100 MB copy go, which clear() need not do.
    text = std::string();
    // Counts dark pixels in a picture of the viewport; more than none means that text, or at least
    // something dark, was drawn.
    const auto inked = [this] {
        const QImage image = m_editor->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    QVERIFY(inked() > 0);

    m_editor->setCursorPosition(6);
    QTest::keyClick(m_editor.get(), Qt::Key_End);
    // 6 + 104857600, the position after the last 'k'.
    QCOMPARE(m_editor->cursorPosition(), int64_t(6 + length));
    // The view must have followed the caret; the margin of 1000 leaves room for the part of the
    // line that is on screen.
    QVERIFY(m_editor->horizontalScrollBar()->value() > int(length) - 1000);
    QTest::keyClicks(m_editor.get(), "x");
    QCOMPARE(m_editor->document()->line(1).size(), length + 1);
    QCOMPARE(m_editor->document()->line(1).back(), 'x');
    // The end of the line shows the k's before the caret.
    QVERIFY(inked() > 0);

    QTest::keyClick(m_editor.get(), Qt::Key_Home);
    // Home must also scroll back to the far left, not just move the caret.
    QCOMPARE(m_editor->horizontalScrollBar()->value(), 0);
    QCOMPARE(m_editor->document()->keywordCount(), int64_t(3));
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestKeywordEditor)
#include "test_KeywordEditor.moc"
