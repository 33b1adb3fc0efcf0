/*
 * Drives a KeywordEditor through real key, mouse, input-method, clipboard and accessibility
 * events, then checks the text, selection and view it ends up with. The tests work on one shown
 * editor that is built afresh for each of them, so no text, undo step or scroll position carries
 * over. A typical test sets the text, places the caret or selection, sends events, and compares
 * the stored bytes and the positions. Text is kept as single bytes, with Cyrillic in Windows-1251,
 * and a position counts each byte plus one per line break, however the break was spelled in the
 * input. Mouse points come from the font's line height or from the editor's own caret rectangles,
 * so the window size and font set before each test matter to them.
 */
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"

#include "tests/support/MessageBoxRecorder.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

// QtTest runs the private slots as tests, with init() before and cleanup() after each run,
// including each data row. A slot whose name ends in _data is not a test itself but supplies the
// rows for the slot of the same name, so the two must be renamed together.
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
    void mouseSelectsByWordsAndLines();
    void selectionKeepsScrollingPastAnEdge_data();
    void selectionKeepsScrollingPastAnEdge();
    void draggedSelectionMovesOrCopies_data();
    void draggedSelectionMovesOrCopies();
    void upAndDownKeepTheCaretsX();
    void selectAllKeepsTheView();
    void sidewaysScrollReachesTheWidestLinesEnd();
    void tabStopsKeepTheirColumnsWhileScrolling();
    void pasteShowsTheBusyPointer();
    void accessibleText();
    void composedTextShowsAtTheCaret();
    void hugeLine();
    void wrappedRowsFollowEdits();

private:
    // The whole text with "\n" between lines, whichever break was loaded, so expected values need
    // only one spelling.
    std::string bytes() const;
    // The middle of an unwrapped row at a given x, for clicks that aim at a pixel and not at a
    // byte. It takes the view to be scrolled to the top.
    QPoint pointOf(int line, int x) const;
    // A point on the left half of the byte at a position, which a click maps to that position.
    QPoint pointAt(int64_t position) const;
    // The modifiers apply to the moves and the release, not to the press.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers release = Qt::NoModifier);

    // Owned here and replaced for each test; the viewport, document and scroll bar pointers the
    // tests take from it are good only until cleanup().
    std::unique_ptr<KeywordEditor> m_editor;
};

namespace {

// One key press, or typed text when text is not empty.
struct Key
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Tested by its first character, so it must be a valid string and not null; an empty one makes
    // the entry a key press.
    const char *text = "";
};

Key K(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, ""};
}

Key T(const char *utf8)
{
    return {Qt::Key_unknown, Qt::NoModifier, utf8};
}

const auto Shift = Qt::ShiftModifier;
const auto Ctrl = Qt::ControlModifier;

// Sends the entries in order. For an entry with text, its key and modifiers are not used.
void Press(KeywordEditor *editor, const std::vector<Key> &keys)
{
    for (const Key &key : keys) {
        if (*key.text) {
            // Key by key, as a keyboard layout sends them; QTest's own typing knows only ASCII.
            const QString text = QString::fromUtf8(key.text);
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A character outside the basic plane takes two UTF-16 units and must go out in
                // one event, as one half alone is no character. "ж中😀" has four units but gives
                // three events.
                const qsizetype units = text[i].isHighSurrogate() ? 2 : 1;
                // The key code is left unknown, so the editor can only go by the text the event
                // carries.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                text.mid(i, units));
                QCoreApplication::sendEvent(editor, &press);
                // The loop's own step adds the last unit: after a pair i moves on by two,
                // otherwise by one.
                i += units - 1;
            }
        } else
            QTest::keyClick(editor, key.key, key.modifiers);
    }
}

} // namespace

void TestKeywordEditor::init()
{
    m_editor = std::make_unique<KeywordEditor>();
    m_editor->setFont(QFont(QStringLiteral("Arial"), 10));
    // Tests rely on this size: x = 280 lies right of their short lines yet inside the window, and
    // three lines fit without scrolling.
    m_editor->resize(300, 200);
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->activateWindow();
    // Activation is asynchronous on common platforms, so this waits until the window has the
    // focus; a later test expects the focus to come back to this same window.
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_editor->windowHandle());
    m_editor->setFocus();
}

void TestKeywordEditor::cleanup()
{
    m_editor.reset();
}

std::string TestKeywordEditor::bytes() const
{
    const KeywordDocument *document = m_editor->document();
    std::string text;
    // The break goes between lines only, so a trailing one shows up as an empty last line: the
    // lines "abc" and "" give "abc\n", while "abc" alone gives "abc".
    for (int64_t i = 0; i < document->lineCount(); ++i)
        text.append(document->line(i)).append(i + 1 < document->lineCount() ? "\n" : "");
    return text;
}

QPoint TestKeywordEditor::pointOf(int line, int x) const
{
    const int height = int(std::ceil(QFontMetricsF(m_editor->font()).lineSpacing()));
    return {x, line * height + height / 2};
}

QPoint TestKeywordEditor::pointAt(int64_t position) const
{
    // The caret stands at the left edge of its byte, so one pixel further right is still in the
    // byte's left half. The rectangle follows scrolling, so this works in a scrolled view too.
    const QRect caret = m_editor->caretRect(position);
    return {caret.x() + 1, caret.center().y()};
}

void TestKeywordEditor::drag(QPoint from, QPoint to, Qt::KeyboardModifiers release)
{
    QWidget *view = m_editor->viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    // In steps, as a hand moves, so that the drag starts before it arrives.
    for (int step = 1; step <= 4; ++step) {
        // A quarter of the way at a time: a drag over 100 pixels passes 25, 50 and 75 and then
        // arrives at exactly 100, where the button is released.
        const QPoint at = from + (to - from) * step / 4;
        // Built by hand so that the event reports the left button as held, which is what makes the
        // move a drag.
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         release);
        QCoreApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, release, to);
}

void TestKeywordEditor::editingKeys()
{
    // Positions count every byte and one per line break: "alpha beta" is 0..10, its break 10,
    // "ab" 11..13, "longer line" 14..25.
    const std::string start = "alpha beta\nab\nlonger line";
    // One case: a selection to begin with, the keys to press, and the text and selection expected
    // afterwards.
    struct Row
    {
        const char *name;
        // The anchor is the end that stays and the caret the end that moves. Equal values mean no
        // selection, and the caret may come first, as after Ctrl+Shift+Home, which gives 25 and 0.
        int64_t anchor;
        int64_t caret;
        std::vector<Key> keys;
        std::string lines;
        int64_t expectedAnchor;
        int64_t expectedCaret;
    };
    // Some results need counting. Three presses of Ctrl+Right from 0 stop at 6, 10 and 11, the
    // last one crossing the break. Shift+Down from 3 ends at 13, as "ab" is too short to reach
    // that x. Cutting "alpha " puts only "alpha" on the clipboard, so pasting it after the 19
    // positions left puts the caret at 24. In the last row Right first ends the selection at 5, so
    // the paste adds to the text and replaces nothing.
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
        {"Down on the last line keeps the caret", 16, 16, {K(Qt::Key_Down)}, start, 16, 16},
        {"Up on the first line keeps the caret", 3, 3, {K(Qt::Key_Up)}, start, 3, 3},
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
        // What is cut goes out trimmed, as the window's Copy gives it.
        {"Ctrl+X then Ctrl+V elsewhere moves text",
         0,
         6,
         {K(Qt::Key_X, Ctrl), K(Qt::Key_End, Ctrl), K(Qt::Key_V, Ctrl)},
         "beta\nab\nlonger linealpha",
         24,
         24},
        {"Ctrl+C then Ctrl+V over a selection",
         0,
         5,
         {K(Qt::Key_C, Ctrl), K(Qt::Key_Right), K(Qt::Key_V, Ctrl)},
         "alphaalpha beta\nab\nlonger line",
         10,
         10},
    };
    for (const Row &row : rows) {
        // Loaded with "\r\n" on purpose: the expected texts have "\n" and the positions count one
        // per break. Setting it anew for each row keeps the rows independent.
        SetEditorText(m_editor.get(), "alpha beta\r\nab\r\nlonger line");
        m_editor->setSelection(row.anchor, row.caret);
        Press(m_editor.get(), row.keys);
        // The row's name goes with each check, as the line number alone would not tell which row
        // failed.
        QVERIFY2(bytes() == row.lines, row.name);
        QVERIFY2(m_editor->anchorPosition() == row.expectedAnchor, row.name);
        QVERIFY2(m_editor->cursorPosition() == row.expectedCaret, row.name);
    }
}

void TestKeywordEditor::undoAndRedo()
{
    // Counts the changes, so that steps that should do nothing can be told from steps that undo
    // one thing and do another.
    QSignalSpy changes(m_editor.get(), &KeywordEditor::textChanged);
    QTest::keyClicks(m_editor.get(), "abc");
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    QTest::keyClicks(m_editor.get(), "de");
    m_editor->setSelection(1, 2);
    QTest::keyClick(m_editor.get(), Qt::Key_Delete);
    QCOMPARE(bytes(), "ac\nde"s);
    // Three letters, one break, two letters and one deletion make 3 + 1 + 2 + 1 = 7: a signal for
    // each key, although undo joins typed runs.
    QCOMPARE(changes.count(), 7);

    // Each typed run, each break and each deletion is one step.
    const std::string steps[] = {"abc\nde", "abc\n", "abc", ""};
    for (const std::string &expected : steps) {
        QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytes(), expected);
    }
    // Four undo steps on top of the seven edits. An undo with nothing left to take back must not
    // signal, so the next press leaves the count at 11.
    QCOMPARE(changes.count(), 11);
    QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(changes.count(), 11);

    QTest::keyClick(m_editor.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(bytes(), "abc"s);
    // Redo puts the caret at the end of the text it brought back.
    QCOMPARE(m_editor->cursorPosition(), int64_t(3));
    QTest::keyClick(m_editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(bytes(), "abc\n"s);
    // Two redo steps, one by each of the two shortcuts, bring 11 to 13.
    QCOMPARE(changes.count(), 13);

    // A new edit drops what could have been redone.
    QTest::keyClicks(m_editor.get(), "x");
    // There is nothing left to redo, so this press must leave the text as typed.
    QTest::keyClick(m_editor.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(bytes(), "abc\nx"s);
}

void TestKeywordEditor::typedTextBecomesSingleBytes()
{
    // What an input method commits goes in the same way as typed text.
    QInputMethodEvent commit;
    // The first three letters and the space have a byte in the code page; the Chinese character
    // has none and becomes one "?".
    commit.setCommitString(QStringLiteral("мир 中"));
    QCoreApplication::sendEvent(m_editor.get(), &commit);
    QCOMPARE(bytes(), "\xEC\xE8\xF0 ?"s);
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("мир ?"));
    QCOMPARE(GetEditorText(m_editor.get(), false), "\xEC\xE8\xF0 ?"s);
    // The user is told at the caret, without a box in the way of the typing.
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("\"?\"")));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    Press(m_editor.get(), {T("ж")});
    // The absence of a tooltip cannot be polled for, so this leaves it time to appear before
    // looking. The letter typed here fits the code page, and there is nothing to tell.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

void TestKeywordEditor::ownPasteWarnsOfLostCharacters()
{
    SetEditorText(m_editor.get(), "old");
    m_editor->setCursorPosition(3);
    QSignalSpy changes(m_editor.get(), &KeywordEditor::textChanged);
    // Must exist before the paste, as it collects the message boxes that come up from here on.
    MessageBoxRecorder boxes;

    QGuiApplication::clipboard()->setText(QStringLiteral(" Müller\nмир"));
    QTest::keyClick(m_editor.get(), Qt::Key_V, Qt::ControlModifier);
    // The leading space of the clipboard text is kept, and only "ü" is lost; the Cyrillic line
    // fits the code page.
    QCOMPARE(bytes(), "old M?ller\n\xEC\xE8\xF0"s);
    // One signal for the whole paste, although it spans two lines.
    QCOMPARE(changes.count(), 1);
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
    // Gives a box that should not come the time to show itself; the count must still be the one
    // from the first paste.
    QTest::qWait(20);
    QCOMPARE(boxes.boxes.size(), 1);
    // A single undo takes back the break and the word together and leaves the first paste in
    // place.
    m_editor->undo();
    QCOMPARE(bytes(), "old M?ller\n\xEC\xE8\xF0"s);
}

void TestKeywordEditor::mouse()
{
    SetEditorText(m_editor.get(), "alpha beta\r\nab\r\nlonger line");
    QWidget *view = m_editor->viewport();

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(1, 1));
    QCOMPARE(m_editor->cursorPosition(), int64_t(11));
    QVERIFY(!m_editor->hasSelection());
    // Right of a line's end is its end.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(0, 280));
    QCOMPARE(m_editor->cursorPosition(), int64_t(10));
    // Shift keeps the anchor where the last click put it, at 10, and moves only the caret to the
    // start of the third line.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, pointOf(2, 1));
    QCOMPARE(m_editor->anchorPosition(), int64_t(10));
    QCOMPARE(m_editor->cursorPosition(), int64_t(14));

    // The word is selected without the space after it.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointOf(2, 12));
    QCOMPARE(GetEditorText(m_editor.get(), true), "longer"s);

    // A drag from the start of the first line to past the end of the second.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, pointOf(0, 1));
    QMouseEvent move(QEvent::MouseMove, pointOf(1, 280), view->mapToGlobal(pointOf(1, 280)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, pointOf(1, 280));
    QCOMPARE(m_editor->anchorPosition(), int64_t(0));
    // The second line covers 11..13, and a point right of it counts as its end.
    QCOMPARE(m_editor->cursorPosition(), int64_t(13));
}

void TestKeywordEditor::mouseSelectsByWordsAndLines()
{
    SetEditorText(m_editor.get(), "alpha beta gamma\r\nsecond line\r\nthird");
    QWidget *view = m_editor->viewport();
    // A move with the left button still down; a test may send several of these between one press
    // and its release.
    const auto held = [view](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
    };

    // Double-click on "beta", then drag: whole words join on either side.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointAt(7));
    QCOMPARE(GetEditorText(m_editor.get(), true), "beta"s);
    held(pointAt(13));
    QCOMPARE(GetEditorText(m_editor.get(), true), "beta gamma"s);
    // The word first clicked stays selected when the drag turns back past it, so the selection now
    // runs from "alpha" to the end of "beta".
    held(pointAt(2));
    QCOMPARE(GetEditorText(m_editor.get(), true), "alpha beta"s);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, pointAt(2));

    // A third click selects the line with its break; a drag then adds whole lines.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointAt(20));
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, pointAt(20));
    QCOMPARE(m_editor->selectionStart(), int64_t(17));
    // The selection ends at 29, the start of the next line, as the break belongs to the line.
    QCOMPARE(m_editor->selectionEnd(), int64_t(29));
    held(pointAt(31));
    QCOMPARE(m_editor->selectionStart(), int64_t(17));
    // The last line has no break, so whole lines end at the end of the text, 34.
    QCOMPARE(m_editor->selectionEnd(), int64_t(34));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, pointAt(31));

    // Too late for a triple-click: a plain click.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointAt(20));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pointAt(20));
    QVERIFY(!m_editor->hasSelection());
}

void TestKeywordEditor::selectionKeepsScrollingPastAnEdge_data()
{
    QTest::addColumn<bool>("vertical");
    // 1 is towards higher scroll values and -1 towards lower ones.
    QTest::addColumn<int>("direction");
    QTest::newRow("down") << true << 1;
    QTest::newRow("up") << true << -1;
    QTest::newRow("right") << false << 1;
    QTest::newRow("left") << false << -1;
}

void TestKeywordEditor::selectionKeepsScrollingPastAnEdge()
{
    QFETCH(bool, vertical);
    QFETCH(int, direction);
    std::string text;
    // Long in both directions, so that either scroll bar has room to move.
    for (int line = 0; line < 400; ++line)
        text += std::string(400, 'x') + "\r\n";
    SetEditorText(m_editor.get(), text);
    QScrollBar *bar = vertical ? m_editor->verticalScrollBar() : m_editor->horizontalScrollBar();
    // Starting halfway leaves the same room for both directions.
    bar->setValue(bar->maximum() / 2);
    QWidget *view = m_editor->viewport();
    const QPoint middle = view->rect().center();
    // 20 pixels beyond one edge only; the other coordinate stays in the middle, so just the tested
    // direction is asked for.
    const QPoint outside = vertical ? QPoint(middle.x(), direction > 0 ? view->height() + 20 : -20)
                                    : QPoint(direction > 0 ? view->width() + 20 : -20, middle.y());

    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, middle);
    QMouseEvent move(QEvent::MouseMove, outside, view->mapToGlobal(outside), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    // The mouse now rests past the edge; the view goes on by itself.
    const int moved = bar->value();
    // Waiting here runs the event loop without sending another move. Multiplying by the direction
    // makes the distance positive for up and left too.
    QTRY_VERIFY(direction * (bar->value() - moved) > 3 * bar->singleStep());
    QCOMPARE(m_editor->cursorPosition() == m_editor->anchorPosition(), false);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, outside);
    const int released = bar->value();
    // Scrolling must stop with the release, even though the pointer is still outside.
    QTest::qWait(200);
    QCOMPARE(bar->value(), released);
}

void TestKeywordEditor::draggedSelectionMovesOrCopies_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("drop");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("result");
    // Where the dropped text starts afterwards, or -1 when the drop must change nothing.
    QTest::addColumn<int>("selectedFrom");
    // "one two three\nfour": one 0..3, two 4..7, three 8..13, four 14..18.
    QTest::newRow("moved forward") << 0 << 4 << 13 << false << "two threeone \nfour" << 9;
    QTest::newRow("moved back, over a line") << 14 << 18 << 4 << false << "one fourtwo three\n"
                                             << 4;
    QTest::newRow("copied with Ctrl") << 0 << 4 << 13 << true << "one two threeone \nfour" << 13;
    QTest::newRow("dropped on itself: nothing")
        << 0 << 7 << 5 << false << "one two three\nfour" << -1;
}

void TestKeywordEditor::draggedSelectionMovesOrCopies()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, drop);
    QFETCH(bool, copy);
    QFETCH(QString, result);
    QFETCH(int, selectedFrom);
    const std::string original = "one two three\nfour";
    SetEditorText(m_editor.get(), original);
    m_editor->setSelection(from, to);
    QSignalSpy changes(m_editor.get(), &KeywordEditor::textChanged);

    // The press must land inside the selection, hence from + 1; a press elsewhere would start a
    // new selection and not pick up the text.
    drag(pointAt(from + 1), pointAt(drop), copy ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(QString::fromLatin1(bytes()), result);
    if (selectedFrom < 0) {
        QCOMPARE(changes.count(), 0);
        // A drop inside the selection acts like a click there: the selection goes, the text stays.
        QVERIFY(!m_editor->hasSelection());
        return;
    }
    // The text sits selected at its new place; one undo puts everything back.
    QCOMPARE(m_editor->selectionStart(), int64_t(selectedFrom));
    QCOMPARE(m_editor->selectionEnd(), int64_t(selectedFrom + to - from));
    // Taking the text out and putting it in are reported as one change, and the undo below reverts
    // both.
    QCOMPARE(changes.count(), 1);
    m_editor->undo();
    QCOMPARE(bytes(), original);
}

void TestKeywordEditor::upAndDownKeepTheCaretsX()
{
    // Wide and narrow letters: the same x is a different count of bytes on each line.
    SetEditorText(m_editor.get(), "WWWW\r\niiiiiiiiiiiiiiii\r\nWWWW");
    const qreal narrow = QFontMetricsF(m_editor->font()).horizontalAdvance(u'i');
    // Position 2 is behind the second W. The lines start at 0, 5 and 22.
    m_editor->setCursorPosition(2);
    const int x = m_editor->caretRect(2).x();
    QTest::keyClick(m_editor.get(), Qt::Key_Down);
    const int64_t below = m_editor->cursorPosition();
    // Two W's are wider than two i's, so the caret must stand more than two bytes into the second
    // line, yet before its end at 21: it was placed by x and not by column or by clamping.
    QVERIFY(below - 5 > 2);
    QVERIFY(below < 21);
    // The nearest gap between two i's is at most half an i away; the extra pixel allows for
    // rounding.
    QVERIFY(std::abs(m_editor->caretRect(below).x() - x) <= narrow / 2 + 1);
    QTest::keyClick(m_editor.get(), Qt::Key_Down);
    // Back among wide letters, the caret is behind the second W again: 22 + 2 = 24.
    QCOMPARE(m_editor->cursorPosition(), int64_t(22 + 2));
    QTest::keyClick(m_editor.get(), Qt::Key_Up);
    QTest::keyClick(m_editor.get(), Qt::Key_Up);
    QCOMPARE(m_editor->cursorPosition(), int64_t(2));
}

void TestKeywordEditor::selectAllKeepsTheView()
{
    std::string text;
    for (int line = 0; line < 500; ++line)
        text += "keyword " + std::to_string(line) + "\r\n";
    SetEditorText(m_editor.get(), text);
    // Any place away from both ends will do. Select all puts the caret at the end of the text, and
    // following it there would move the view.
    m_editor->verticalScrollBar()->setValue(100);
    QTest::keyClick(m_editor.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_editor->selectionStart(), int64_t(0));
    QCOMPARE(m_editor->selectionEnd(), m_editor->document()->size());
    QCOMPARE(m_editor->verticalScrollBar()->value(), 100);
}

void TestKeywordEditor::sidewaysScrollReachesTheWidestLinesEnd()
{
    // The narrow line is longer in bytes; the wide one is wider on screen.
    SetEditorText(m_editor.get(), std::string(400, 'i') + "\r\n" + std::string(300, 'W') + "END");
    QScrollBar *bar = m_editor->horizontalScrollBar();
    bar->setValue(bar->maximum());
    const int64_t end = m_editor->document()->size();
    const QRect view = m_editor->viewport()->rect();
    QVERIFY(view.contains(m_editor->caretRect(end).topLeft()));
    // Three bytes back is the start of "END", so the whole word must be in view.
    QVERIFY(view.contains(m_editor->caretRect(end - 3).topLeft()));
    // ...and no further than that.
    QVERIFY(m_editor->caretRect(end).x() > view.width() - 2 * 4 - 2 * 16);
}

void TestKeywordEditor::tabStopsKeepTheirColumnsWhileScrolling()
{
    // The row of x's is there only to give the horizontal bar a range. The two short lines have
    // different text before their first tab but reach the same stops.
    SetEditorText(m_editor.get(), "a\tb\tc\r\nabc\tb\tc\r\n" + std::string(200, 'x'));
    const auto cs = [this] {
        // The two c's: position 4 in the first line, and 12 in the second, which starts at 6.
        return std::pair(m_editor->caretRect(4).x(), m_editor->caretRect(12).x());
    };
    const auto before = cs();
    QCOMPARE(before.first, before.second);
    // The values are absolute, so each is compared with the unscrolled place. Stops measured from
    // the view's left edge and not from the line's start would not shift by exactly this much.
    for (const int by : {1, 7, 13}) {
        m_editor->horizontalScrollBar()->setValue(by);
        const auto after = cs();
        QCOMPARE(after.first, after.second);
        QCOMPARE(after.first, before.first - by);
    }
}

void TestKeywordEditor::pasteShowsTheBusyPointer()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    // Starts as another shape, so the check fails if no override pointer was set when the change
    // was signalled.
    Qt::CursorShape during = Qt::ArrowCursor;
    // The signal comes while the paste is still running, which is the one moment the pointer can
    // be seen from here.
    connect(m_editor.get(), &KeywordEditor::textChanged, this, [&during] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            during = cursor->shape();
    });
    QTest::keyClick(m_editor.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bytes(), "one\ntwo"s);
    QCOMPARE(during, Qt::WaitCursor);
    // The override must be taken off again after the paste, as it applies to the whole
    // application.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestKeywordEditor::accessibleText()
{
    SetEditorText(m_editor.get(), "alpha beta\r\n\xEC\xE8\xF0");
    m_editor->setSelection(6, 10);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_editor.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    // Offsets match the editor's positions: 10 bytes, one break and 3 letters make 14. The
    // Cyrillic bytes are handed out as Unicode text.
    QCOMPARE(text->characterCount(), 14);
    QCOMPARE(text->text(11, 14), QStringLiteral("мир"));
    QCOMPARE(text->cursorPosition(), 10);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(6, 10));
    QCOMPARE(text->textAtOffset(12, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("мир"));
    QCOMPARE(std::pair(start, end), std::pair(11, 14));
    // A round trip: the centre of a character's rectangle must lead back to the same character, so
    // both calls have to use the same coordinates.
    QCOMPARE(text->offsetAtPoint(text->characterRect(12).center()), 12);

    // A reader that selects or moves the caret moves the editor's.
    text->setSelection(0, 0, 5);
    QCOMPARE(GetEditorText(m_editor.get(), true), "alpha"s);
    text->setCursorPosition(12);
    QCOMPARE(m_editor->cursorPosition(), int64_t(12));
    // Setting the caret drops the selection made just before.
    QCOMPARE(text->selectionCount(), 0);
}

void TestKeywordEditor::composedTextShowsAtTheCaret()
{
    SetEditorText(m_editor.get(), "ab");
    m_editor->setCursorPosition(1);
    // The picture without composed text, to compare with once some is showing.
    const QImage plain = m_editor->viewport()->grab().toImage();
    const int caret = m_editor->caretRect(1).x();

    QInputMethodEvent compose(QStringLiteral("при"), {});
    QCoreApplication::sendEvent(m_editor.get(), &compose);
    // Shown, not yet in the list; the input method's window goes after it.
    QCOMPARE(bytes(), "ab"s);
    QVERIFY(m_editor->viewport()->grab().toImage() != plain);
    const int composing = m_editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    // The text is three letters long, but asking for the width of only two leaves slack for
    // differences in measuring while still showing that the rectangle moved along.
    QVERIFY(composing >=
            caret + int(QFontMetricsF(m_editor->font()).horizontalAdvance(QStringLiteral("пр"))));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("при"));
    QCoreApplication::sendEvent(m_editor.get(), &commit);
    QCOMPARE(bytes(),
             "a\xEF\xF0\xE8"
             "b"s);
    // With the composition over, the rectangle is the plain caret's again, behind the three new
    // bytes: 1 + 3 = 4.
    QCOMPARE(m_editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
             m_editor->caretRect(4).x());
}

void TestKeywordEditor::hugeLine()
{
    // A 100 MB keyword between two short ones: it loads, shows, and its end can be reached,
    // typed at and drawn, without the editor walking the whole line for a screen.
    const std::size_t length = std::size_t(100) << 20;
    std::string text = "first\r\n";
    text.append(length, 'k');
    text += "\r\nlast";
    SetEditorText(m_editor.get(), text);
    // Assigning a new string gives the 100 MB buffer back, which clear() need not do.
    text = std::string();
    // Counts the dark pixels of what is on screen; zero means nothing was drawn.
    const auto inked = [this] {
        const QImage image = m_editor->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    QVERIFY(inked() > 0);

    // "first" takes 0..5 and its break one position, so the huge line starts at 6.
    m_editor->setCursorPosition(6);
    QTest::keyClick(m_editor.get(), Qt::Key_End);
    QCOMPARE(m_editor->cursorPosition(), int64_t(6 + length));
    QVERIFY(m_editor->viewport()->rect().contains(
        m_editor->caretRect(m_editor->cursorPosition()).topLeft()));
    // The bar counts pixels and a k is wider than one, so its value must exceed the number of
    // bytes.
    QVERIFY(m_editor->horizontalScrollBar()->value() > int(length));
    QTest::keyClicks(m_editor.get(), "x");
    QCOMPARE(m_editor->document()->line(1).size(), length + 1);
    QCOMPARE(m_editor->document()->line(1).back(), 'x');
    // The end of the line shows the k's before the caret.
    QVERIFY(inked() > 0);

    QTest::keyClick(m_editor.get(), Qt::Key_Home);
    QCOMPARE(m_editor->horizontalScrollBar()->value(), 0);
    QCOMPARE(m_editor->document()->keywordCount(), int64_t(3));
}

// A wrapping editor lays out again only the lines an edit touched; what it shows must be what
// a fresh layout of the same text shows.
void TestKeywordEditor::wrappedRowsFollowEdits()
{
    m_editor->setWrapsLines(true);
    // The reference editor. It needs the same font, size and wrapping and must be shown as well,
    // or its rows would break elsewhere.
    KeywordEditor fresh;
    fresh.setFont(m_editor->font());
    fresh.resize(m_editor->size());
    fresh.setWrapsLines(true);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));

    // The pieces aim at what changes rows: spaces to wrap at, tabs, both spellings of a break, and
    // text longer than a row. The empty one deletes a selection, if there is one.
    const char *pieces[] = {"word ", "longer words ",
                            "x",     " ",
                            "\t",    "\n",
                            "\r\n",  "a much longer line of several words that wraps ",
                            ""};
    // A fixed seed makes each run repeat the same edits, so a failure can be reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const int64_t size = m_editor->document()->size();
        // The + 1 lets the end of the text be picked too, and avoids a division by zero while the
        // text is empty.
        const int64_t a = int64_t(random() % uint64_t(size + 1));
        // In about a third of the rounds there may be a selection, with its caret before or after
        // the anchor; otherwise this is a bare caret.
        const int64_t b = random() % 3 == 0 ? int64_t(random() % uint64_t(size + 1)) : a;
        m_editor->setSelection(a, b);
        if (random() % 4 == 0 && a != b)
            m_editor->deleteSelection();
        else
            m_editor->insertBytes(pieces[random() % std::size(pieces)]);
        // Keeps the text short enough to compare at each position, and removes many lines at once,
        // an edit the small pieces do not make.
        if (m_editor->document()->size() > 3000) {
            m_editor->setSelection(0, 1500);
            m_editor->deleteSelection();
        }
        // Compares at rounds 29, 59 and so on up to 299, ten times in all, so up to 30 edits pile
        // up before errors are looked for.
        if (round % 30 != 29)
            continue;
        fresh.document()->setText(bytes());
        // Caret rectangles are relative to the view, so both editors must be at the top. The other
        // one gets its text set whole and is not edited.
        m_editor->verticalScrollBar()->setValue(0);
        // The range depends on the number of rows, so this catches a wrong total before the single
        // positions are compared.
        QCOMPARE(m_editor->verticalScrollBar()->maximum(), fresh.verticalScrollBar()->maximum());
        for (int64_t p = 0; p <= m_editor->document()->size(); ++p)
            QCOMPARE(m_editor->caretRect(p), fresh.caretRect(p));
    }
}

QTEST_MAIN(TestKeywordEditor)
#include "test_KeywordEditor.moc"
