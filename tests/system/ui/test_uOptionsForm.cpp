/*
 * Drives the options dialog with simulated keys and clicks, then compares the global Options
 * object with what was entered. A test fills Options first and only then builds the form, because
 * the form takes its starting values from there. After a save, several tests open a second form to
 * see the stored values come back, and one goes on to run the filters with them. Functions ending
 * in _data build the rows for the test of the same name, which reads them with QFETCH.
 */
#include "ui/uOptionsForm.h"

#include "engine/Operations.h"
#include "settings/uOptions.h"
#include "tests/support/MessageBoxRecorder.h"
#include "text/Encoding.h"
#include "ui/SpinEdit.h"
#include "ui/uProcessForm.h"

#include "editor/KeywordEditor.h"
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <climits>

using Entries = std::vector<std::string>;
// Lets a test data column hold a list of entries and QFETCH read it back.
Q_DECLARE_METATYPE(Entries)

namespace {

// The three number boxes by row name, and the option each one edits.
struct NumberBox
{
    const char *name;
    // Pointers to members, so one row serves whichever form or options object a test has; they are
    // applied as form.*number.box and (*Options).*number.option.
    SpinEdit *TOptionsForm::*box;
    int32_t COptions::*option;
};

// Data rows refer to these by index and their loops count to 3, so a new box needs those loops
// changed as well.
const NumberBox NumberBoxes[] = {
    {"Min Word", &TOptionsForm::MinWordSpinEdit, &COptions::MinWord},
    {"Max Word", &TOptionsForm::MaxWordSpinEdit, &COptions::MaxWord},
    {"Max Chars", &TOptionsForm::MaxCharsSpinEdit, &COptions::MaxChars},
};

void showAndActivate(QDialog &form)
{
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Without a window manager nothing activates a new window; ask for the focus ourselves.
    form.activateWindow();
    // Keyboard tests depend on this: QApplication::focusWidget() is null while no window of the
    // program is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Replaces the box's text as a user would: select all, delete, type.
void retype(SpinEdit *box, const QString &text)
{
    // With an empty text nothing is typed after the deletion, which leaves the box empty; the
    // "empty box" rows rely on that.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// The memo's text as typed, no-break spaces included.
QString memoText(const TOptionsForm &form)
{
    return form.ExcludeListMemo->toPlainText();
}

} // namespace

// Qt Test calls init and cleanup around every data row, not just around every test function, so
// rows cannot see each other's changes to Options.
class TestOptionsForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layoutTabOrderAndFocus();
    void memoLinesBecomeEntries_data();
    void memoLinesBecomeEntries();
    void memoKeepsOnlySingleBytes();
    void memoWrapsLongEntriesWithoutScrollBars();
    void typedNumbers_data();
    void typedNumbers();
    void steppedNumbers_data();
    void steppedNumbers();
    void firstChangeEnablesSaveForGood_data();
    void firstChangeEnablesSaveForGood();
    void savedValuesShownAgainAndUsedByNextRun();
    void closingWithoutSavingKeepsOptions_data();
    void closingWithoutSavingKeepsOptions();
};

void TestOptionsForm::init()
{
    Options = std::make_unique<COptions>();
}

void TestOptionsForm::cleanup()
{
    // The forms are local to the test functions, so they are already destroyed when Options goes
    // away.
    Options.reset();
}

void TestOptionsForm::layoutTabOrderAndFocus()
{
    Options->ExcludeList = {"free"};
    TOptionsForm form(nullptr);
    showAndActivate(form);

    QCOMPARE(form.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(form.size(), QSize(409, 270));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The doubled ampersand is Qt's escape for a plain one; a single one would mark a shortcut
    // letter.
    QCOMPARE(form.SaveButton->text(), QStringLiteral("Save && Close"));
    QVERIFY(!form.SaveButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), form.CloseButton);

    // Tab from "Close" skips the disabled save button; in the memo Tab moves on too.
    const QList<QWidget *> order = {form.ExcludeListMemo, form.MinWordSpinEdit,
                                    form.MaxWordSpinEdit, form.MaxCharsSpinEdit, form.CloseButton};
    // Five presses make the full circle, from "Close" through the four editing controls and back.
    for (QWidget *expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // Had Tab been typed into the memo, it would show up in this text and Save would be enabled.
    QCOMPARE(memoText(form), QStringLiteral("free\n"));
    QVERIFY(!form.SaveButton->isEnabled());

    // Enter presses no button: there is no default button.
    QTest::keyClick(form.CloseButton, Qt::Key_Return);
    QVERIFY(form.isVisible());
}

void TestOptionsForm::memoLinesBecomeEntries_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<Entries>("entries");

    // A line break ends an entry instead of separating two, so three breaks here give three
    // entries and no empty fourth one.
    QTest::newRow("empty line inside is an entry, final break is not")
        << "free\n\ncheap\n"
        << Entries {"free", "", "cheap"};
    QTest::newRow("no final line break") << "free" << Entries {"free"};
    // Compare with the next row: no text at all means no entries, while one break means one empty
    // entry.
    QTest::newRow("empty memo") << "" << Entries {};
    QTest::newRow("a lone line break is one empty entry") << "\n" << Entries {""};
    QTest::newRow("spaces kept, repeats kept") << "  spaced  \nx\nx\n"
                                               << Entries {"  spaced  ", "x", "x"};
    QTest::newRow("a line wrapped on screen is one entry") << QString(300, u'w') + "\n"
                                                           << Entries {std::string(300, 'w')};
    // Seven characters become seven bytes: the six letters, then A0 for the no-break space, which
    // must not turn into an ordinary blank.
    QTest::newRow("Windows-1251 letters and a no-break space")
        << QString::fromUtf8("дешево\u00A0\n") << Entries {"\xE4\xE5\xF8\xE5\xE2\xEE\xA0"};
}

void TestOptionsForm::memoLinesBecomeEntries()
{
    QFETCH(QString, memo);
    QFETCH(Entries, entries);
    // An entry that appears in no row, so a list that was not replaced on saving is noticed, even
    // by the empty memo row.
    Options->ExcludeList = {"old"};
    TOptionsForm form(nullptr);
    showAndActivate(form);
    form.ExcludeListMemo->setFocus();
    form.ExcludeListMemo->selectAll();
    // Save starts out disabled. In the empty memo row this deletion is the only change, so it
    // alone must enable the button.
    QTest::keyClick(form.ExcludeListMemo, Qt::Key_Delete);
    form.ExcludeListMemo->insertPlainText(memo);

    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QCOMPARE(Options->ExcludeList, entries);

    // The next opening shows the same entries again.
    TOptionsForm again(nullptr);
    // Every entry comes back with a break after it, so "free" saved without one is shown as "free"
    // plus a line break.
    QString shown;
    for (const std::string &entry : entries)
        shown += QString::fromUtf16(DecodeCp1251(entry).c_str()) + u'\n';
    QCOMPARE(memoText(again), shown);
}

void TestOptionsForm::memoWrapsLongEntriesWithoutScrollBars()
{
    // Positions in the first entry: 0 to 59 are the first run of w, 60 a blank, 61 to 65 "cheap",
    // 66 a blank, 67 to 126 the second run. The break is at 127, so the next entry starts at 128.
    Options->ExcludeList = {std::string(60, 'w') + " cheap " + std::string(60, 'w'), "free"};
    TOptionsForm form(nullptr);
    showAndActivate(form);
    KeywordEditor *memo = form.ExcludeListMemo;
    QVERIFY(!memo->horizontalScrollBar()->isVisible());
    QVERIFY(!memo->verticalScrollBar()->isVisible());

    // The long entry takes several rows, each within the box; the next entry starts below.
    const int64_t secondEntry = memo->document()->lineStart(1);
    const QRect endOfFirst = memo->caretRect(secondEntry - 1);
    const QRect startOfSecond = memo->caretRect(secondEntry);
    // The end of the entry lies lower than its start only if the entry was wrapped.
    QVERIFY(endOfFirst.y() > memo->caretRect(0).y());
    QVERIFY(startOfSecond.y() > endOfFirst.y());
    for (int64_t position = 0; position < secondEntry; ++position)
        QVERIFY(memo->viewport()->rect().contains(memo->caretRect(position).topLeft()));
    // The row breaks after a blank: "cheap" is not cut in two.
    QCOMPARE(memo->caretRect(61).y(), memo->caretRect(66).y());

    // Down moves through the rows of one entry.
    memo->setFocus();
    // Position 3 is in the first row. Moving by whole entries would land at 128 or later; moving
    // by rows stays before that, yet lower on screen.
    memo->setCursorPosition(3);
    QTest::keyClick(memo, Qt::Key_Down);
    QVERIFY(memo->cursorPosition() < secondEntry);
    QVERIFY(memo->caretRect(memo->cursorPosition()).y() > memo->caretRect(3).y());
}

// Characters without a Windows-1251 byte become "?" as they come into the memo, with the same
// warning as the window's Paste: what the memo shows is what is saved.
void TestOptionsForm::memoKeepsOnlySingleBytes()
{
    // A long entry opens as one line that does not wrap.
    Options->ExcludeList = {std::string(1 << 20, 'w')};
    TOptionsForm form(nullptr);
    showAndActivate(form);
    // The second line is the empty one after the entry's closing break.
    QCOMPARE(form.ExcludeListMemo->document()->lineCount(), int64_t(2));
    form.ExcludeListMemo->setFocus();
    // Selecting everything makes the paste replace the long entry, so only pasted text is left to
    // compare and save.
    QTest::keyClick(form.ExcludeListMemo, Qt::Key_A, Qt::ControlModifier);
    MessageBoxRecorder boxes;
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8("M\u00FCller\n\u0434\u0435\u0448\u0435\u0432\u043E \U0001F600\n"));
    QTest::keyClick(form.ExcludeListMemo, Qt::Key_V, Qt::ControlModifier);
    // Keeps the event loop running until the warning arrives, since it need not be there as soon
    // as the key press returns.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    // The two are the u with two dots and the emoji. The emoji takes two UTF-16 units but counts
    // once and leaves a single "?".
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("2 characters of the pasted text could not be "
                            "kept and were replaced by \"?\"."));
    QCOMPARE(memoText(form), QString::fromUtf8("M?ller\n\u0434\u0435\u0448\u0435\u0432\u043E ?\n"));

    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    QCOMPARE(Options->ExcludeList, (Entries {"M?ller", "\xE4\xE5\xF8\xE5\xE2\xEE ?"}));
}

void TestOptionsForm::typedNumbers_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<int>("expected");

    struct Case
    {
        const char *name;
        const char *typed;
        int expected; // -1: the previous value, 7
    };
    // Whole numbers are limited to 0 through INT_MAX: -5 gives 0, and a number too long even for
    // 64 bits gives INT_MAX instead of being refused. Text that is not a whole number is dropped
    // as a whole, so "12ab" does not become 12 and "1.5" is not rounded; the box returns to 7.
    const Case cases[] = {
        {"a number", "42", 42},
        {"empty box gives 0", "", 0},
        {"negative number gives 0", "-5", 0},
        {"not a number gives the previous value", "abc", -1},
        {"a fraction is not a whole number", "1.5", -1},
        {"digits then letters", "12ab", -1},
        {"a lone minus", "-", -1},
        {"plus sign", "+3", 3},
        {"leading zeros", "007", 7},
        {"highest value", "2147483647", INT_MAX},
        {"above the highest value", "99999999999999999999999", INT_MAX},
        {"far below 0", "-99999999999999999999999", 0},
    };
    // Three boxes, twelve cases and two ways to finish typing make 72 rows.
    for (int boxIndex = 0; boxIndex < 3; ++boxIndex) {
        for (const Case &c : cases) {
            for (const bool enter : {false, true}) {
                // The 7 that replaces a negative expectation is the value typedNumbers stores
                // before it opens the form; the two must stay equal.
                QTest::addRow("%s: %s, %s", NumberBoxes[boxIndex].name, c.name,
                              enter ? "Enter" : "focus lost")
                    << boxIndex << QString::fromLatin1(c.typed) << enter
                    << (c.expected < 0 ? 7 : c.expected);
            }
        }
    }
}

void TestOptionsForm::typedNumbers()
{
    QFETCH(int, boxIndex);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(int, expected);
    const NumberBox &number = NumberBoxes[boxIndex];
    (*Options).*number.option = 7;
    TOptionsForm form(nullptr);
    showAndActivate(form);
    // No parentheses are needed, as number.box binds tighter than the .* operator; the option
    // needs them around *Options.
    SpinEdit *box = form.*number.box;

    retype(box, typed);
    if (enter)
        QTest::keyClick(box, Qt::Key_Return);
    else
        QTest::keyClick(box, Qt::Key_Tab);
    // The text is checked along with the value because the box must rewrite what was typed: "007"
    // ends up as "7" and "-5" as "0".
    QCOMPARE(box->value(), expected);
    QCOMPARE(box->text(), QString::number(expected));
    // Enter in a number box confirms the number and must not close the dialog.
    QVERIFY(form.isVisible());

    QTest::mouseClick(form.SaveButton, Qt::LeftButton);
    QCOMPARE((*Options).*number.option, expected);
}

void TestOptionsForm::steppedNumbers_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    struct Case
    {
        const char *name;
        int start;
        Qt::Key key;
        int expected;
    };
    // Steps stop at the limits instead of passing them: 3 less 10 gives 0, and INT_MAX - 3 plus
    // 10, which would overflow an int, gives INT_MAX. A stored -5 counts as 0 from the start, so
    // Up leads to 1 and not to -4.
    const Case cases[] = {
        {"Up adds 1", 5, Qt::Key_Up, 6},
        {"Down takes 1", 5, Qt::Key_Down, 4},
        {"Down from 0 stays 0", 0, Qt::Key_Down, 0},
        {"Page Up adds 10", 5, Qt::Key_PageUp, 15},
        {"Page Down takes 10", 15, Qt::Key_PageDown, 5},
        {"Page Down stops at 0", 3, Qt::Key_PageDown, 0},
        {"Page Up stops at the highest value", INT_MAX - 3, Qt::Key_PageUp, INT_MAX},
        {"Up at the highest value stays", INT_MAX, Qt::Key_Up, INT_MAX},
        {"a damaged negative value shows as 0, Up gives 1", -5, Qt::Key_Up, 1},
    };
    for (int boxIndex = 0; boxIndex < 3; ++boxIndex) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", NumberBoxes[boxIndex].name, c.name)
                << boxIndex << c.start << int(c.key) << c.expected;
        }
    }
}

void TestOptionsForm::steppedNumbers()
{
    QFETCH(int, boxIndex);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    const NumberBox &number = NumberBoxes[boxIndex];
    (*Options).*number.option = start;
    TOptionsForm form(nullptr);
    showAndActivate(form);
    SpinEdit *box = form.*number.box;
    box->setFocus();

    QTest::keyClick(box, Qt::Key(key));
    // Checked right after the key: a step takes effect without Enter or a change of focus.
    QCOMPARE(box->value(), expected);
    QCOMPARE(box->text(), QString::number(expected));
}

void TestOptionsForm::firstChangeEnablesSaveForGood_data()
{
    QTest::addColumn<int>("control"); // 0: memo, 1 to 3: the number boxes
    QTest::newRow("Exclude List") << 0;
    // Shifted by one because 0 stands for the memo; the test subtracts it again.
    for (int boxIndex = 0; boxIndex < 3; ++boxIndex)
        QTest::newRow(NumberBoxes[boxIndex].name) << boxIndex + 1;
}

void TestOptionsForm::firstChangeEnablesSaveForGood()
{
    QFETCH(int, control);
    Options->ExcludeList = {"free", "cheap"};
    Options->MinWord = 2;
    Options->MaxWord = 5;
    Options->MaxChars = 12;
    TOptionsForm form(nullptr);
    showAndActivate(form);
    QVERIFY(!form.SaveButton->isEnabled());
    // The cast gives both branches a common type; the memo and the number boxes are different
    // widget classes.
    QWidget *widget = control == 0 ? static_cast<QWidget *>(form.ExcludeListMemo)
                                   : form.*NumberBoxes[control - 1].box;
    // Moving through the controls changes nothing.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The six presses reach the memo, the three boxes, "Close" and the memo again. Each number box
    // has thus gained and lost the focus, and confirming an unchanged number must not count as a
    // change.
    QVERIFY(!form.SaveButton->isEnabled());

    widget->setFocus();
    // End also drops any selection, so the 3 is added to the text instead of replacing it: Min
    // Word goes from 2 to 23, and Backspace makes it 2 again.
    QTest::keyClick(widget, Qt::Key_End);
    QTest::keyClick(widget, Qt::Key_3);
    QVERIFY(form.SaveButton->isEnabled());
    QTest::keyClick(widget, Qt::Key_Backspace);
    QTest::keyClick(widget, Qt::Key_Tab);
    // Save stays enabled although the original text is back: what counts is that something was
    // changed, not whether the values still differ.
    QVERIFY(form.SaveButton->isEnabled());
}

void TestOptionsForm::savedValuesShownAgainAndUsedByNextRun()
{
    {
        // The inner block destroys this form before the checks, so the values below can only come
        // from Options.
        TOptionsForm form(nullptr);
        showAndActivate(form);
        form.ExcludeListMemo->setFocus();
        QTest::keyClicks(form.ExcludeListMemo, "cheap");
        QTest::keyClick(form.ExcludeListMemo, Qt::Key_Return);
        QTest::keyClicks(form.ExcludeListMemo, "free");
        retype(form.MinWordSpinEdit, "2");
        retype(form.MaxWordSpinEdit, "3");
        retype(form.MaxCharsSpinEdit, "8");
        QTest::mouseClick(form.SaveButton, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(Options->ExcludeList, (Entries {"cheap", "free"}));
    QCOMPARE(Options->MinWord, 2);
    QCOMPARE(Options->MaxWord, 3);
    QCOMPARE(Options->MaxChars, 8);

    TOptionsForm again(nullptr);
    QCOMPARE(memoText(again), QStringLiteral("cheap\nfree\n"));
    QCOMPARE(again.MinWordSpinEdit->value(), 2);
    QCOMPARE(again.MaxWordSpinEdit->value(), 3);
    QCOMPARE(again.MaxCharsSpinEdit->value(), 8);
    // Filling the controls from Options must not count as a change by the user.
    QVERIFY(!again.SaveButton->isEnabled());

    // The next run filters with them.
    KeywordEditor editor;
    // Two lines contain an excluded word. Of the rest, "car" has one word and "buy a new car now"
    // has five, outside the limits of 2 and 3. The limit of 8 then removes "unbelievable offer"
    // but keeps "buy a car", although that line is 9 long with its blanks.
    editor.setPlainText("buy cheap car\nfree tickets\nbuy a car\ncar\nbuy a new car now\n"
                        "unbelievable offer");
    MessageBoxRecorder boxes;
    // The three runs share one editor, so each filters what the run before it left.
    for (const ProcessFlags flag : {pfExcludes, pfMinMaxWords, pfMaxChars}) {
        TProcessForm run(nullptr, &editor, flag);
        QCOMPARE(run.exec(), int(QDialog::Accepted));
    }
    QCOMPARE(editor.toPlainText(), QStringLiteral("buy a car\n"));
}

void TestOptionsForm::closingWithoutSavingKeepsOptions_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Close button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
}

void TestOptionsForm::closingWithoutSavingKeepsOptions()
{
    QFETCH(int, how);
    // The repeated and the empty entry would reveal a list that was tidied up or rebuilt on
    // closing.
    Options->ExcludeList = {"free", "", "free"};
    Options->MinWord = 1;
    Options->MaxWord = 4;
    Options->MaxChars = 9;
    TOptionsForm form(nullptr);
    showAndActivate(form);
    form.ExcludeListMemo->setFocus();
    QTest::keyClicks(form.ExcludeListMemo, "changed");
    retype(form.MinWordSpinEdit, "3");
    // The focus stays in this box, so closing begins while 30 is typed but not confirmed by Enter
    // or Tab. Max Word is left alone.
    retype(form.MaxCharsSpinEdit, "30");
    // Shows that there really are unsaved changes to throw away.
    QVERIFY(form.SaveButton->isEnabled());

    if (how == 0)
        QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    else if (how == 1)
        QTest::keyClick(form.MaxCharsSpinEdit, Qt::Key_Escape);
    else
        form.close();
    // Needed beside the result check, because Rejected is also what a dialog reports before it has
    // been closed at all.
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));

    QCOMPARE(Options->ExcludeList, (Entries {"free", "", "free"}));
    QCOMPARE(Options->MinWord, 1);
    QCOMPARE(Options->MaxWord, 4);
    QCOMPARE(Options->MaxChars, 9);
    TOptionsForm again(nullptr);
    QCOMPARE(memoText(again), QStringLiteral("free\n\nfree\n"));
    QCOMPARE(again.MinWordSpinEdit->value(), 1);
}

// Supplies a main function with the QApplication that widgets need. The moc file is included after
// it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestOptionsForm)
#include "test_uOptionsForm.moc"
