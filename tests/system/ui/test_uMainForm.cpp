/*
 * Tests the keyword list's main window by using it as a person would: buttons, keys, menus, the
 * clipboard and file dialogs, then checking the text, the count label, the boxes shown and the
 * bytes on disk. Nearly every test gets its own window from ShownForm() and puts a ModalBoxDriver
 * on the stack before a command that may open a box or file dialog, then reads what the driver
 * recorded. Functions ending in _data supply the rows for the function of the same name. The
 * clipboard, the override cursor and Options belong to the whole process, so init() and the tests
 * that need them set them up. The two tests of SaveTextToFile call it directly, with no window.
 */
#include "editor/HourglassCursor.h"
#include "editor/uRichViewHelper.h"
#include "settings/uOptions.h"
#include "ui/BannerAnimation.h"
#include "ui/PassingNote.h"
#include "ui/TransparentPanel.h"
#include "ui/uMainForm.h"
#include "ui/uOptionsForm.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ModalBoxDriver.h"
#include "tests/support/ProgressDialogCanceller.h"
#include "tests/support/QtFiles.h"

#include "editor/KeywordEditor.h"
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

// Qt Test carries row values in QVariant, so a type used in addColumn() and QFETCH must be
// declared as a metatype, at global scope and before its first use.
Q_DECLARE_METATYPE(std::string)
// Makes a row's target in a folder and returns the name to save to.
using TargetMaker = std::function<QString(const QDir &)>;
// A function as a column value lets a row describe a target that can only be made later: the rows
// are built before the test has its temporary folder.
Q_DECLARE_METATYPE(TargetMaker)

// How a control follows the window's size.
enum class Anchor { Left, Right, Stretch };
Q_DECLARE_METATYPE(Anchor)

namespace {

// Gives the caller a window that is already on screen, so that geometry, visibility and focus can
// be checked at once. The caller owns it, and it goes at the end of the test.
std::unique_ptr<TMainForm> ShownForm()
{
    auto form = std::make_unique<TMainForm>();
    // Keeps the file dialog a Qt widget of this process, where test code can find and answer it; a
    // native one is drawn by the platform.
    form->SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    form->show();
    // QVERIFY cannot be used here, because on failure it returns without a value. Going on without
    // a window would make each later check fail for the wrong reason, so the run stops.
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    return form;
}

} // namespace

// Qt Test calls the private slots as tests in the order they are declared here, once per row where
// a _data partner exists. A new test must be declared in this section to run at all.
class TestMainForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void layoutAndAnchors_data();
    void layoutAndAnchors();
    void smallestSizeKeepsControlsApart();
    void tabOrderHintsAndMenu();
    void keyboardReachesEveryControl();
    void screenReadersHearWhatButtonsDo();

    void paste_data();
    void paste();
    void pasteWithoutText();
    void copyToClipboard();

    void countFollowsEdits();
    void undoKeepsTheListBeforeClear();
    void wholeListCommandsUndoWithTheKeys();
    void caseCommands_data();
    void caseCommands();

    void saveAsWritesExactBytes_data();
    void saveAsWritesExactBytes();
    void saveAsOffersTheFileTheListCameFrom();
    void saveAsOntoAFifoWaitsForItsReader();
    void saveAsReplacesExistingFileAfterConfirmation();
    void saveAsCancelledWritesNothing();
    void failingSaveKeepsOldFileAndReports();
    void fileThatCannotBeCreated();
    void saveKeepsWhatTheTargetIs_data();
    void saveKeepsWhatTheTargetIs();
    void saveToAFifoWritesThrough();

    void focusReturnsAfterDialogs();

    void bannerAnimates();
    void bannerPointer();
    void bannerClickOpensPage_data();
    void bannerClickOpensPage();
};

// Runs before each test and each row. The clipboard and the cursor outlive a window, so what one
// test leaves there would reach the next; several tests require that no override cursor is set
// when they end.
void TestMainForm::init()
{
    QGuiApplication::clipboard()->clear();
    SetApplicationCursor(Qt::ArrowCursor);
}

// One row per control. The name is both the row's tag and the object name the test looks up; the
// caption is compared only where the control turns out to be a button or a label.
void TestMainForm::layoutAndAnchors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Anchor>("anchor");

    // Left is the default anchor, so only the controls that move or grow name theirs.
    const auto row = [](const char *name, const char *caption, Anchor anchor = Anchor::Left) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption) << anchor;
    };
    row("PasteFromCPButton", "Paste From Clipboard");
    row("CopyToCPButton", "Copy To Clipboard");
    row("SaveAsButton", "Save As");
    row("SettingsButton", "Settings");
    row("cxLabel1", "Keywords:");
    row("KeywordsCountLabel", "0");
    row("BannerGIFAnimator", "");
    row("BannerPanel", "");
    row("RichViewEdit", "", Anchor::Stretch);
    row("RemoveExcludesButton", "Excludes", Anchor::Right);
    row("RemoveDuplicatesButton", "Duplicates", Anchor::Right);
    row("RemoveMinMaxButton", "Min Max Words", Anchor::Right);
    row("RemoveMaxCharactersButton", "Max Characters", Anchor::Right);
    row("ShuffleButton", "Shuffle", Anchor::Right);
    row("DoAllButton", "Do All", Anchor::Right);
    row("TitleCaseButton", "T", Anchor::Right);
    row("UppercaseButton", "U", Anchor::Right);
    row("LowercaseButton", "L", Anchor::Right);
    row("ClearButton", "Clear", Anchor::Right);
}

// Each control keeps its place when the window grows: the left column stays, the right
// column follows the right edge, the keyword list grows with the window.
void TestMainForm::layoutAndAnchors()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(Anchor, anchor);

    auto form = ShownForm();
    // The designed size is the base for the sums below: 722 - 522 = 200 and 452 - 302 = 150.
    QCOMPARE(form->size(), QSize(522, 302));
    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), caption);
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);

    // A copy taken before the resize, since geometry() follows the control afterwards.
    const QRect designed = control->geometry();
    QVERIFY(form->rect().contains(designed));
    form->resize(722, 452);
    // A right-anchored control designed at x = 400 must stand at x = 600 afterwards, with y and
    // size unchanged. No anchor moves a control down, so the extra 150 of height shows only in the
    // list.
    const QPoint moved = anchor == Anchor::Right ? QPoint(200, 0) : QPoint(0, 0);
    const QSize grown = anchor == Anchor::Stretch ? QSize(200, 150) : QSize(0, 0);
    QCOMPARE(control->pos(), designed.topLeft() + moved);
    QCOMPARE(control->size(), designed.size() + grown);
}

// Asks for less than the window allows, then compares every pair of visible controls at the size
// it stops at.
void TestMainForm::smallestSizeKeepsControlsApart()
{
    auto form = ShownForm();
    form->resize(220, 150);
    // No smaller than designed: the keyword list keeps its designed room.
    QCOMPARE(form->size(), QSize(522, 302));
    QList<QWidget *> controls;
    // Dialogs and menus are children of the window too, but are windows themselves with their own
    // coordinates, and hidden children take no room; both are left out.
    for (QWidget *child : form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisible())
            controls.append(child);
    }
    // 19 is the number of controls in the layout table. Without this check the loops below would
    // pass on an empty list.
    QVERIFY(controls.size() >= 19);
    QVERIFY(form->RichViewEdit->width() >= form->RichViewEdit->minimumSizeHint().width());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget *a = controls[i];
        QVERIFY2(form->rect().contains(a->geometry()), qPrintable(a->objectName()));
        // Starting at i + 1 takes each pair once and never compares a control with itself: 19
        // controls make 171 pairs.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget *b = controls[j];
            // The banner's panel lies over its picture on purpose, to take its clicks.
            if (a->geometry() == b->geometry() &&
                a->objectName().startsWith(QStringLiteral("Banner")))
                continue;
            // Neighbours may touch: a control covering x 0 to 9 and one starting at x = 10 share
            // no pixel, so intersects() is false.
            QVERIFY2(!a->geometry().intersects(b->geometry()),
                     qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
        }
    }
}

void TestMainForm::tabOrderHintsAndMenu()
{
    auto form = ShownForm();
    // The expected order of Tab stops. A control added to the window's Tab order should be added
    // here too, because the walk below skips whatever is not in this list.
    const QList<QWidget *> order = {form->PasteFromCPButton,
                                    form->RemoveExcludesButton,
                                    form->RemoveDuplicatesButton,
                                    form->RemoveMinMaxButton,
                                    form->RemoveMaxCharactersButton,
                                    form->ShuffleButton,
                                    form->DoAllButton,
                                    form->CopyToCPButton,
                                    form->SaveAsButton,
                                    form->SettingsButton,
                                    form->RichViewEdit,
                                    form->TitleCaseButton,
                                    form->UppercaseButton,
                                    form->LowercaseButton,
                                    form->ClearButton,
                                    form->BannerPanel};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget *next = order[i]->nextInFocusChain();
        // The focus chain holds every widget of the window, also those that take no focus, so
        // those in between are stepped over. The chain is a ring: coming back to order[i] means no
        // other listed control was found, and the comparison then fails instead of looping for
        // ever.
        while (!order.contains(next) && next != order[i])
            next = next->nextInFocusChain();
        QCOMPARE(next, order[i + 1]);
    }

    QCOMPARE(form->TitleCaseButton->toolTip(), QStringLiteral("Change all worlds to Title-Case"));
    QCOMPARE(form->UppercaseButton->toolTip(), QStringLiteral("Change all worlds to Uppercase"));
    QCOMPARE(form->LowercaseButton->toolTip(), QStringLiteral("Change all worlds to Lowercase"));
    // Only tool buttons may have a hint; a failure names the control that gained one.
    for (QWidget *control : form->findChildren<QWidget *>()) {
        if (!qobject_cast<QToolButton *>(control))
            QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }

    QStringList items;
    for (const QAction *action : form->ResultPopupMenu->actions()) {
        // Separators have no text to compare, so they are written as "-" to check their place as
        // well.
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(items, QStringList({"Copy", "Delete", "-", "Select All"}));
    QCOMPARE(form->RichViewEdit->contextMenuPolicy(), Qt::CustomContextMenu);

    // Shift+F10 opens the list's menu at the caret, as the Menu key does.
    form->activateWindow();
    // The window system grants activation in its own time, so focus is awaited, not read once.
    // Until the window is active, focusWidget() does not report the control given focus.
    QTRY_COMPARE(QGuiApplication::focusWindow(), form->windowHandle());
    form->RichViewEdit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->RichViewEdit);
    QTest::keyClick(form->RichViewEdit, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(form->ResultPopupMenu->isVisible());
    // The caret's rectangle is in the viewport's coordinates and the menu's position in the
    // screen's, so the caret is mapped before the two are compared.
    const QPoint caret = form->RichViewEdit->viewport()->mapToGlobal(
        form->RichViewEdit->caretRect(form->RichViewEdit->cursorPosition()).bottomLeft());
    // manhattanLength() adds both distances: a menu 10 to the right and 20 below the caret gives
    // 30 and passes. The slack allows for a small shift when the menu is placed.
    QVERIFY((form->ResultPopupMenu->pos() - caret).manhattanLength() < 40);
    form->ResultPopupMenu->close();
}

// Tab types a TAB in the list; Ctrl+Tab and Ctrl+Shift+Tab leave it, and going forwards from
// there Tab visits every control of the window before it comes back to the list.
void TestMainForm::keyboardReachesEveryControl()
{
    auto form = ShownForm();
    form->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), form->windowHandle());
    KeywordEditor *editor = form->RichViewEdit;
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), editor);

    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));
    QCOMPARE(QApplication::focusWidget(), editor);
    // Qt reports Shift+Tab as Key_Backtab, so Ctrl+Shift+Tab is that key with both modifiers.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form->SettingsButton);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form->TitleCaseButton);
    // Still the one TAB typed before: neither of the keys that leave the list wrote anything into
    // it.
    QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));

    // Worked out from the window itself, not from a fixed list, so a new control that takes Tab
    // focus is expected here without any change to the test.
    QList<QWidget *> expected;
    for (QWidget *control : form->findChildren<QWidget *>())
        if (control->isVisible() && control->isEnabled() && control->focusPolicy() & Qt::TabFocus)
            expected << control;
    // The list counts as visited from the start, because the walk begins on the control after it
    // and ends on reaching it again.
    QList<QWidget *> visited = {editor};
    // The size limit ends the walk if Tab never gets back to the list; visited is then longer than
    // expected and the comparison fails.
    while (QApplication::focusWidget() != editor && visited.size() <= expected.size()) {
        visited << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Sorted names compare which controls were visited, whatever the order, which
    // tabOrderHintsAndMenu() checks. As these are lists and not sets, a control visited twice is
    // still noticed.
    const auto byName = [](QList<QWidget *> widgets) {
        QStringList names;
        for (const QWidget *widget : widgets)
            names << widget->objectName();
        names.sort();
        return names;
    };
    QCOMPARE(byName(visited), byName(expected));
    QVERIFY(visited.contains(form->BannerPanel));

    // On the banner, Space and Enter open its page as a click does.
    QList<QUrl> opened;
    // Stands in for the real opener, so no browser starts. Returning true reports success, and
    // each key must add exactly one URL.
    form->OpenUrlDirectly = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    form->BannerPanel->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->BannerPanel);
    QTest::keyClick(form->BannerPanel, Qt::Key_Space);
    QTest::keyClick(form->BannerPanel, Qt::Key_Return);
    QCOMPARE(opened, QList<QUrl>({TMainForm::PromoUrl(), TMainForm::PromoUrl()}));
}

// What a reader says for each control: the case buttons by what they do, the banner by what
// it shows; what is drawn on them stays.
void TestMainForm::screenReadersHearWhatButtonsDo()
{
    auto form = ShownForm();
    // Asks through the accessibility interface, as a screen reader does, so the answer is the name
    // really announced, whether it was set by hand or taken from the caption.
    const auto name = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    const std::tuple<QToolButton *, const char *, const char *> buttons[] = {
        {form->TitleCaseButton, "T", "Title case"},
        {form->UppercaseButton, "U", "Uppercase"},
        {form->LowercaseButton, "L", "Lowercase"},
    };
    for (const auto &[button, caption, heard] : buttons) {
        QCOMPARE(button->text(), QString::fromLatin1(caption));
        QCOMPARE(name(button), QString::fromLatin1(heard));
    }
    QCOMPARE(name(form->BannerGIFAnimator), QStringLiteral("Lorvandine banner"));
    QCOMPARE(name(form->BannerPanel), QStringLiteral("Lorvandine web page"));
}

// Expected text is in Windows-1251 bytes with CR LF between lines. The count leaves out blank
// lines, and an empty warning means that no box may appear.
void TestMainForm::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("warning");

    QTest::newRow("lines with a final break") << QStringLiteral("one\ntwo\n") << "one\r\ntwo"s
                                              << "2" << QString();
    // Blank lines at both ends go, and so do the blank before "one" and the one after "two". The
    // empty line between them stays in the text but is no keyword, hence 2.
    QTest::newRow("blank lines at both ends do not count")
        << QStringLiteral("\n\n one\r\n\r\ntwo \n\n") << "one\r\n\r\ntwo"s
        << "2" << QString();
    QTest::newRow("Cyrillic") << QStringLiteral("Привет\nмир")
                              << "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"
                                 "\xEC\xE8\xF0"s
                              << "2" << QString();
    // The explicit length 5 keeps the NUL and "cd" in the clipboard text; without it the string
    // would end at "ab" before the paste saw it.
    QTest::newRow("text ends at the first NUL") << QString::fromUtf16(u"ab\0cd", 5) << "ab"s
                                                << "1" << QString();
    QTest::newRow("one character outside the code page")
        << QStringLiteral("Müller") << "M?ller"s
        << "1"
        << QStringLiteral("1 character of the pasted text could not be kept and was "
                          "replaced by \"?\".");
    // The three are the u and i with two dots and the emoji. The emoji takes two UTF-16 units but
    // must be counted once and leave a single "?".
    QTest::newRow("characters outside the code page, a surrogate pair counting once")
        << QStringLiteral("Müller\nnaïve 😀") << "M?ller\r\nna?ve ?"s
        << "2"
        << QStringLiteral("3 characters of the pasted text could not be kept and were "
                          "replaced by \"?\".");
}

void TestMainForm::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(std::string, expected);
    QFETCH(QString, count);
    QFETCH(QString, warning);

    auto form = ShownForm();
    // Gives the paste something to replace, so text that was added to the old list would show up.
    SetEditorText(form->RichViewEdit, "old text");
    QGuiApplication::clipboard()->setText(clipboard);
    // Must exist before the click: a modal box runs its own event loop inside click(), which
    // returns only once something has closed the box.
    ModalBoxDriver boxes;
    form->PasteFromCPButton->click();

    QCOMPARE(GetEditorText(form->RichViewEdit, false), expected);
    QCOMPARE(form->KeywordsCountLabel->text(), count);
    if (warning.isEmpty()) {
        QVERIFY(boxes.boxes.isEmpty());
    } else {
        // A failing QCOMPARE returns from the test, so boxes[0] is read only when there is such an
        // entry.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.boxes[0].text, warning);
    }
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void TestMainForm::pasteWithoutText()
{
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "kept\r\ntoo");
    // An image puts real data on the clipboard, but none that is text, which differs from an empty
    // clipboard.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);

    // Created after the list is loaded, so that the load itself is not counted. Zero changes then
    // means the list was not even rewritten with the same text.
    QSignalSpy changes(form->RichViewEdit, &KeywordEditor::textChanged);
    ModalBoxDriver boxes;
    form->PasteFromCPButton->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("There is no text on the Clipboard"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(GetEditorText(form->RichViewEdit, false), "kept\r\ntoo"s);
    QCOMPARE(form->KeywordsCountLabel->text(), QStringLiteral("2"));
}

void TestMainForm::copyToClipboard()
{
    auto form = ShownForm();
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString previous = QStringLiteral("previous");

    // An empty editor, or an empty selection, leaves the clipboard as it was.
    clipboard->setText(previous);
    form->CopyToCPButton->click();
    QCOMPARE(clipboard->text(), previous);
    SetEditorText(form->RichViewEdit, "one\r\ntwo");
    // The text is loaded but nothing is selected, so the menu's Copy has nothing to take.
    form->ResultCopyAction->trigger();
    QCOMPARE(clipboard->text(), previous);

    // The whole text, without the final empty line, decoded from Windows-1251.
    SetEditorText(form->RichViewEdit, "one\r\n\xEC\xE8\xF0\r\n");
    form->CopyToCPButton->click();
    QCOMPARE(clipboard->text(), QStringLiteral("one\r\nмир"));

    // The selection, trimmed the same way.
    form->RichViewEdit->setSelection(2, 5);
    form->ResultCopyAction->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("e\r\nм"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // Select All selects the whole document without a change event.
    QSignalSpy changes(form->RichViewEdit, &KeywordEditor::textChanged);
    form->ResultSelectAllAction->trigger();
    // The document still ends in an empty line, yet the selected text comes without its break, as
    // with the two copies above.
    QCOMPARE(GetEditorText(form->RichViewEdit, true), "one\r\n\xEC\xE8\xF0"s);
    QCOMPARE(changes.count(), 0);
}

void TestMainForm::countFollowsEdits()
{
    auto form = ShownForm();
    KeywordEditor *editor = form->RichViewEdit;
    QLabel *count = form->KeywordsCountLabel;
    QCOMPARE(count->text(), QStringLiteral("0"));

    // Typing: a blank line between keywords does not count, a line of spaces does once it
    // has a keyword after it.
    editor->setFocus();
    QTest::keyClicks(editor, "abc");
    QCOMPARE(count->text(), QStringLiteral("1"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "def");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "  ");
    // The lines are "abc", "def", an empty one and two spaces. The spaces are the last line so
    // far, so they count as trailing blank and the count stays at 2.
    QCOMPARE(count->text(), QStringLiteral("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "g");
    // With "g" below it the line of spaces is inside the list and counts: "abc", "def", the spaces
    // and "g" make 4, while the empty line still does not.
    QCOMPARE(count->text(), QStringLiteral("4"));

    // Delete from the context menu: nothing selected changes nothing, a selection goes.
    SetEditorText(editor, "one\r\ntwo\r\nthree");
    QCOMPARE(count->text(), QStringLiteral("3"));
    form->ResultDeleteAction->trigger();
    QCOMPARE(count->text(), QStringLiteral("3"));
    // Positions 4 to 8 are "two" and the break after it, so the whole line goes and no blank line
    // is left behind.
    editor->setSelection(4, 8);
    form->ResultDeleteAction->trigger();
    QCOMPARE(GetEditorText(editor, false), "one\r\nthree"s);
    QCOMPARE(count->text(), QStringLiteral("2"));

    // Clear: the count drops at once.
    QSignalSpy changes(editor, &KeywordEditor::textChanged);
    form->ClearButton->click();
    // One signal for the whole command, and the label is read with no wait: the count must be
    // right by the time click() returns.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(count->text(), QStringLiteral("0"));
    QCOMPARE(GetEditorText(editor, false), ""s);
}

// Typing after Clear never pushes the cleared list out of the history, however long it is
// against the history's bound. A list the bound does drop (here the long one, three lists
// back) is said once, in a note over the list
// that takes neither the keyboard nor the mouse from the typing; the empty list the window
// starts with is no news.
void TestMainForm::undoKeepsTheListBeforeClear()
{
    auto form = ShownForm();
    KeywordEditor *editor = form->RichViewEdit;
    // Lists of a few kilobytes are then enough to make the history drop one; the long list below
    // is about 2.5 KB.
    editor->document()->setHistoryFloor(0);
    ModalBoxDriver boxes;
    std::string older;
    for (int i = 0; i < 200; ++i)
        older += "keyword " + std::to_string(i) + "\r\n";
    // Cuts the last CR LF, so the list ends in a keyword and not in an empty line.
    older.resize(older.size() - 2);
    const std::string list = "short\r\nlist";
    SetEditorText(editor, older);
    SetEditorText(editor, "another\r\nshort list");
    SetEditorText(editor, list);
    // Gives a note time to appear before checking that none did. Loading the three lists must
    // raise no news by itself.
    QTest::qWait(50);
    QVERIFY(form->NoteLabel->isHidden());

    form->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), form->windowHandle());
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    form->ClearButton->click();
    // The longer list before it is what the bound dropped.
    QTRY_VERIFY(form->NoteLabel->isVisible());
    QVERIFY(form->NoteLabel->text().startsWith(QStringLiteral("Undo can no longer bring back")));
    // childAt() returns the topmost child at that point, so this shows that the note lies over the
    // list and not behind it.
    QCOMPARE(form->childAt(form->NoteLabel->geometry().center()), form->NoteLabel);
    QVERIFY(form->RichViewEdit->geometry().contains(form->NoteLabel->geometry()));
    QVERIFY(!QApplication::activeModalWidget());

    editor->setFocus();
    QTest::keyClicks(editor, "ab");
    QCOMPARE(GetEditorText(editor, false), "ab"s);
    // Both letters were typed without a break and go in one step. The next Ctrl+Z undoes Clear and
    // so brings back the list.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(GetEditorText(editor, false), ""s);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(GetEditorText(editor, false), list);
    QCOMPARE(QApplication::focusWidget(), editor);

    // A click puts the note away; dropping more says nothing more.
    QTest::mouseClick(form->NoteLabel, Qt::LeftButton);
    QVERIFY(form->NoteLabel->isHidden());
    // Loads the long list again and pushes it through the history. The wait gives a second note
    // time to show before the check that it stays away.
    SetEditorText(editor, older);
    form->ClearButton->click();
    form->ClearButton->click();
    QTest::qWait(100);
    QVERIFY(form->NoteLabel->isHidden());
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
}

// Every command that replaces the whole list is one step of the editor's history: Ctrl+Z
// takes them back one by one, typing before them included, Ctrl+Y does them again, and the
// count follows.
void TestMainForm::wholeListCommandsUndoWithTheKeys()
{
    // Options is a global that outlives the test. It is made only when absent, so the test runs
    // alone as well as after one that has already made it.
    if (!Options)
        Options = std::make_unique<COptions>();
    auto form = ShownForm();
    KeywordEditor *editor = form->RichViewEdit;
    ModalBoxDriver boxes;
    // states[i] is the list after i steps, with the untouched list at 0. The loops below walk this
    // record backwards for undo and forwards for redo.
    std::vector<std::string> states {GetEditorText(editor, false)};
    // A command must really change the text to be recorded. If it left the text alone, the steps
    // of the history and the entries here might no longer match one to one.
    const auto record = [&](const char *name) {
        const std::string text = GetEditorText(editor, false);
        QVERIFY2(text != states.back(), name);
        states.push_back(text);
    };

    editor->setFocus();
    QTest::keyClicks(editor, "typed");
    record("typing");
    // Mixed case gives the upper-case command something to change, and the repeated "alpha" gives
    // the cleaning run something to work on.
    QGuiApplication::clipboard()->setText(QStringLiteral("Beta\nalpha\nALPHA\n\nbeta gamma"));
    form->PasteFromCPButton->click();
    record("Paste");
    form->UppercaseButton->click();
    record("upper case");
    form->DoAllButton->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    record("a cleaning run");
    form->ClearButton->click();
    record("Clear");

    // The keys work where the last command left the focus, on its button, and in the list.
    form->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), form->windowHandle());
    // The redo loop ends on the last state, which is where the next round has to start, so both
    // rounds run on the same history.
    for (QWidget *focus :
         {static_cast<QWidget *>(form->ClearButton), static_cast<QWidget *>(editor)}) {
        focus->setFocus();
        // Six states make five steps: the first Ctrl+Z must show states[4], the fifth states[0].
        for (std::size_t i = states.size() - 1; i > 0; --i) {
            QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(GetEditorText(editor, false), states[i - 1]);
            QCOMPARE(form->KeywordsCountLabel->text(),
                     QString::number(editor->document()->keywordCount()));
        }
        // Nothing may be left after five undos. A command that took two steps of the history would
        // show here or in the comparisons above.
        QVERIFY(!editor->document()->canUndo());
        for (std::size_t i = 1; i < states.size(); ++i) {
            QTest::keyClick(focus, Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(GetEditorText(editor, false), states[i]);
        }
        // The last step done again is Clear, so the list is empty and so is the count.
        QCOMPARE(form->KeywordsCountLabel->text(), QStringLiteral("0"));
    }
}

// Texts are Windows-1251 bytes. The count is the one expected after the command, which may differ
// from the count of the text as loaded.
void TestMainForm::caseCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<QString>("count");

    QTest::newRow("Title-Case, Latin") << "TitleCaseButton"
                                       << "hello wORLD\r\nsecond line"s
                                       << "Hello World\r\nSecond Line"s
                                       << "2";
    QTest::newRow("Title-Case, Cyrillic") << "TitleCaseButton"
                                          << "\xEF\xF0\xE8\xE2\xE5\xF2 \xCC\xC8\xD0"s
                                          << "\xCF\xF0\xE8\xE2\xE5\xF2 \xCC\xE8\xF0"s
                                          << "1";
    // Only a space starts a new word here: "b" after the TAB stays small, "c" after the space
    // becomes a capital.
    QTest::newRow("Title-Case, TAB is no word break") << "TitleCaseButton"
                                                      << "a\tb c"s
                                                      << "A\tb C"s
                                                      << "1";
    // The two Cyrillic letters lie at different distances from their capitals: B8 to A8 is 10 hex,
    // E6 to C6 is 20 hex. A conversion by one fixed offset would get one of them wrong.
    QTest::newRow("upper case, Latin and Cyrillic") << "UppercaseButton"
                                                    << "abc \xB8\xE6"s
                                                    << "ABC \xA8\xC6"s
                                                    << "1";
    QTest::newRow("lower case, Latin and Cyrillic") << "LowercaseButton"
                                                    << "ABC \xA8\xC6"s
                                                    << "abc \xB8\xE6"s
                                                    << "1";
    QTest::newRow("blanks at both ends go, interior blank line and TAB stay")
        << "UppercaseButton"
        << "  a\tb\r\n\r\nc\r\n\r\n"s
        << "A\tB\r\n\r\nC"s
        << "2";
    QTest::newRow("empty editor stays empty") << "LowercaseButton"
                                              << ""s
                                              << ""s
                                              << "0";
}

void TestMainForm::caseCommands()
{
    QFETCH(QString, button);
    QFETCH(std::string, text);
    QFETCH(std::string, expected);
    QFETCH(QString, count);

    auto form = ShownForm();
    KeywordEditor *editor = form->RichViewEdit;
    const KeywordDocument *document = editor->document();
    // Reads the document itself, blanks included. Expected texts go through normalize() before
    // they are compared, so both sides have the same form of line breaks.
    const auto shown = [document] {
        return std::string(document->text(0, document->size()));
    };
    // The document keeps leading and trailing blanks as loaded; the command drops them.
    SetEditorText(editor, text);
    // Selects everything, so that the later checks for no selection and a caret at 0 can only pass
    // if the command reset both.
    editor->setSelection(0, document->size());
    const std::string loaded = shown();
    const QString loadedCount = form->KeywordsCountLabel->text();

    QSignalSpy changes(editor, &KeywordEditor::textChanged);
    form->findChild<QAbstractButton *>(button)->click();
    // Exactly one signal also for the empty row, whose text is the same before and after.
    QCOMPARE(changes.count(), 1);
    // The lines the editor shows, not an export that would trim them anyway.
    QCOMPARE(shown(), KeywordDocument::normalize(expected));
    QCOMPARE(form->KeywordsCountLabel->text(), count);
    QCOMPARE(editor->cursorPosition(), 0);
    QVERIFY(!editor->hasSelection());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // One Ctrl+Z brings the list back as loaded, blanks included; Ctrl+Y changes it again.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shown(), loaded);
    QCOMPARE(form->KeywordsCountLabel->text(), loadedCount);
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(shown(), KeywordDocument::normalize(expected));
    QCOMPARE(form->KeywordsCountLabel->text(), count);
}

void TestMainForm::saveAsWritesExactBytes_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("lines joined by CR LF, no final break, no byte-order mark")
        << "a\r\nb\r\n"s << QByteArray("a\r\nb");
    // A0 is the no-break space of this code page and must reach the file unchanged, not as an
    // ordinary space. The "x" after it also ends the escape, as it is no hex digit.
    QTest::newRow("Windows-1251 bytes as they stand")
        << "\xCF\xF0\xE8\xE2\xE5\xF2\xA0x"s << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\xA0x");
    // Saving nothing must still create the file, with a length of zero.
    QTest::newRow("empty editor, empty file") << ""s << QByteArray();
}

void TestMainForm::saveAsWritesExactBytes()
{
    QFETCH(std::string, text);
    QFETCH(QByteArray, expected);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("keywords"));
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, text);
    // The driver answers the file dialog with this path. Any further box would be recorded as
    // well, and a save under a new name must not raise one.
    ModalBoxDriver boxes(path);
    form->SaveAsButton->click();

    QCOMPARE(boxes.fileDialogs, 1);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(FileBytes(path), expected);
    // The folder holds the one file under the very name given: no extension was added and no
    // temporary file was left.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"keywords"}));
}

void TestMainForm::saveAsOffersTheFileTheListCameFrom()
{
    QTemporaryDir source;
    QTemporaryDir target;
    const QString loaded = source.filePath(QStringLiteral("list.txt"));
    const QString saved = target.filePath(QStringLiteral("cleaned.txt"));
    WriteFile(loaded, "alpha\r\nbeta");
    auto form = ShownForm();
    form->LoadKeywordFile(loaded);
    {
        // With no path the driver cancels the dialog. Cancelling must not change which file the
        // list belongs to, so the next Save As offers the same name.
        ModalBoxDriver boxes;
        form->SaveAsButton->click();
        QCOMPARE(boxes.offeredFiles, QStringList({loaded}));
    }
    {
        ModalBoxDriver boxes(saved);
        form->SaveAsButton->click();
        // The dialog opens before the save is done, so it still offers the file that was loaded;
        // only the next one can offer the new name.
        QCOMPARE(boxes.offeredFiles, QStringList({loaded}));
    }
    // Saved elsewhere, the list now belongs to the file it was saved as.
    ModalBoxDriver boxes;
    form->SaveAsButton->click();
    QCOMPARE(boxes.offeredFiles, QStringList({saved}));
    QCOMPARE(FileBytes(saved), QByteArray("alpha\r\nbeta"));
}

// Save As onto a FIFO waits for its reader off the window's thread: Cancel ends the wait with
// nothing said, and a reader that comes takes every byte.
void TestMainForm::saveAsOntoAFifoWaitsForItsReader()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "to\r\nthe reader");
    {
        ModalBoxDriver boxes(path);
        // Opening a FIFO for writing blocks until someone opens it for reading, and nobody does in
        // this block, so cancelling is the only way for the click to return.
        const ProgressDialogCanceller cancel(form.get());
        form->SaveAsButton->click();
        QCOMPARE(cancel.cancelled, 1);
        // The one box is the question whether to replace the existing name.
        QCOMPARE(boxes.boxes.size(), 1);
    }

    QByteArray read;
    std::thread reader([&] {
        // The delay lets the save begin its wait before the reader comes. A reader that was there
        // first would not test the waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        QFile fifo(path);
        if (fifo.open(QIODevice::ReadOnly))
            read = fifo.readAll();
    });
    ModalBoxDriver boxes(path);
    form->SaveAsButton->click();
    // Joining before the comparison makes sure that the thread has finished writing to read.
    reader.join();
    QCOMPARE(read, QByteArray("to\r\nthe reader"));
    QCOMPARE(boxes.boxes.size(), 1);
}

void TestMainForm::saveAsReplacesExistingFileAfterConfirmation()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.txt"));
    // Longer than the new text on purpose: a save that only wrote over the start of the file would
    // leave "ong old content" style remains behind the three new bytes.
    WriteFile(path, "a much longer old content");
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "new");
    ModalBoxDriver boxes(path);
    form->SaveAsButton->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("already exists")));
    QCOMPARE(FileBytes(path), QByteArray("new"));
}

void TestMainForm::saveAsCancelledWritesNothing()
{
    QTemporaryDir folder;
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "text");
    ModalBoxDriver boxes;
    form->SaveAsButton->click();

    // The dialog did open, so the lack of boxes and files is due to the cancel and not to a click
    // that did nothing.
    QCOMPARE(boxes.fileDialogs, 1);
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestMainForm::failingSaveKeepsOldFileAndReports()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.txt"));
    WriteFile(path, "old");
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, std::string(4096, 'k'));
    ModalBoxDriver boxes(path);
    {
        // Lets only 16 of the 4096 bytes be written, so the save fails part way through, as on a
        // full disk. The block ends the limit before the checks run.
        FileSizeLimit fullDisk(16);
        form->SaveAsButton->click();
    }

    // The question whether to replace the file comes first, the error second; an answer of yes is
    // what leads to the failing write.
    QCOMPARE(boxes.boxes.size(), 2);
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("already exists")));
    QCOMPARE(boxes.boxes[1].icon, QMessageBox::Critical);
    const QString expectedStart = QStringLiteral("Cannot create file \"%1\". ").arg(path);
    QVERIFY2(boxes.boxes[1].text.startsWith(expectedStart), qPrintable(boxes.boxes[1].text));
    // Longer than its fixed start, so the message also gives a reason for the failure.
    QVERIFY(boxes.boxes[1].text.size() > expectedStart.size());
    QCOMPARE(FileBytes(path), QByteArray("old"));
    // Nothing but the old file remains: the part already written must not stay behind under
    // another name.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"list.txt"}));
}

void TestMainForm::fileThatCannotBeCreated()
{
    QTemporaryDir folder;
    const QString relative = QStringLiteral("no-such-folder/list.txt");
    const QString absolute = folder.filePath(relative);
    // The relative name is resolved against the current folder, and the message must show the full
    // path, so that a reader can tell which folder was meant.
    QDir::setCurrent(folder.path());
    try {
        TMainForm::SaveTextToFile(relative, "text");
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromStdString(e.what());
        const QString expectedStart = QStringLiteral("Cannot create file \"%1\". ").arg(absolute);
        QVERIFY2(message.startsWith(expectedStart), qPrintable(message));
        QVERIFY(message.size() > expectedStart.size());
    }
}

void TestMainForm::saveKeepsWhatTheTargetIs_data()
{
    QTest::addColumn<TargetMaker>("make");
    QTest::addColumn<QString>("holder"); // the file that must hold the text afterwards
    QTest::addColumn<int>("mode");       // its mode afterwards

    QTest::newRow("a file of mode 0640 keeps it") << TargetMaker([](const QDir &dir) {
        WriteFile(dir.filePath("list.txt"), "old");
        ::chmod(QFile::encodeName(dir.filePath("list.txt")).constData(), 0640);
        return dir.filePath("list.txt");
    }) << QStringLiteral("list.txt") << 0640;
    // The expected mode depends on who runs the test: root may write despite mode 0444, and for
    // other users -1 marks that the save must fail.
    QTest::newRow("a read-only file saved by root stays read-only")
        << TargetMaker([](const QDir &dir) {
               WriteFile(dir.filePath("list.txt"), "old");
               ::chmod(QFile::encodeName(dir.filePath("list.txt")).constData(), 0444);
               return dir.filePath("list.txt");
           })
        << QStringLiteral("list.txt") << (::geteuid() == 0 ? 0444 : -1);
    QTest::newRow("a link: its target gets the text, the link stays")
        << TargetMaker([](const QDir &dir) {
               WriteFile(dir.filePath("real.txt"), "old");
               ::chmod(QFile::encodeName(dir.filePath("real.txt")).constData(), 0600);
               // A relative link target is resolved from the link's own folder, so "real.txt"
               // means the file beside it, whatever the current folder is.
               QFile::link("real.txt", dir.filePath("link.txt"));
               return dir.filePath("link.txt");
           })
        << QStringLiteral("real.txt") << 0600;
}

void TestMainForm::saveKeepsWhatTheTargetIs()
{
    QFETCH(TargetMaker, make);
    QFETCH(QString, holder);
    QFETCH(int, mode);
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString target = make(dir);
    try {
        TMainForm::SaveTextToFile(target, "new\r\nlist");
    } catch (const std::runtime_error &e) {
        // Only the rows marked -1 may throw. They then need the right reason and the old content
        // still in place.
        if (mode != -1)
            QFAIL(e.what());
        // An ordinary user may not write a read-only file, as the shell's ">" may not.
        QVERIFY2(QString::fromStdString(e.what()).contains("Permission denied"), e.what());
        QCOMPARE(FileBytes(dir.filePath(holder)), QByteArray("old"));
        return;
    }
    QCOMPARE(FileBytes(dir.filePath(holder)), QByteArray("new\r\nlist"));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(holder)).constData(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission bits: 0100640 & 07777 gives
    // 0640. No masked mode can equal -1, so a save that succeeds against a row's expectation fails
    // here.
    QCOMPARE(int(info.st_mode & 07777), mode);
    // Target and holder differ only in the link row, where the link must not have been replaced by
    // a plain file.
    if (target != dir.filePath(holder))
        QVERIFY(QFileInfo(target).isSymLink());
}

void TestMainForm::saveToAFifoWritesThrough()
{
    QTemporaryDir folder;
    const QString fifo = QDir(folder.path()).filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    std::atomic<bool> done {false};
    // The reader runs in its own thread because opening a FIFO for reading blocks until a writer
    // opens it, and the save is made in this thread.
    std::thread reader([&] {
        received = FileBytes(fifo);
        done = true;
    });
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "a\r\nb");
    ModalBoxDriver boxes(fifo);
    form->SaveAsButton->click();
    // A save that went elsewhere never opened the FIFO: let the reader go.
    while (!done) {
        // With O_NONBLOCK the open fails at once if nobody is reading, so this thread cannot hang.
        // If the reader still waits, the open succeeds and closing it gives the reader an end of
        // file, so it returns with no data.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        QTest::qWait(10);
    }
    reader.join();
    QCOMPARE(received, QByteArray("a\r\nb"));
    // Still there and still no regular file: the save wrote into the FIFO and did not put a file
    // in its place.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

// After a dialog or box opened by a command closes, the keyboard works in the window at
// once: the window has the keyboard focus again, on the control that had it.
void TestMainForm::focusReturnsAfterDialogs()
{
    if (!Options)
        Options = std::make_unique<COptions>();
    auto form = ShownForm();
    form->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), form->windowHandle());
    ModalBoxDriver boxes;
    // The options dialog is closed as a person would, with Esc.
    QTimer closer;
    // The dialog runs its event loop inside the key press below, so only a timer can act while it
    // is open. It touches nothing but the options dialog; message boxes are left to the driver.
    connect(&closer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<TOptionsForm *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(20);

    const std::pair<QAbstractButton *, const char *> commands[] = {
        {form->DoAllButton, "a cleaning run and its outcome box"},
        {form->SettingsButton, "the options dialog"},
        {form->PasteFromCPButton, "Paste and its warning"},
    };
    for (const auto &[button, name] : commands) {
        // Set again for each command, since the one before may have changed it: a list with a
        // duplicate for the cleaning run, and a letter outside the code page so that Paste gives
        // its warning.
        SetEditorText(form->RichViewEdit, "b\r\na\r\na");
        QGuiApplication::clipboard()->setText(QStringLiteral("M\u00FCller"));
        button->setFocus();
        // The driver keeps the boxes of all rounds, so each command is judged by how many it adds:
        // one for the run and for Paste. The options dialog is not checked for any.
        const qsizetype before = boxes.boxes.size();
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY2(button != form->SettingsButton ? boxes.boxes.size() == before + 1 : true, name);
        // The window gets its activation back from the window system some time after the dialog
        // closes, so this is awaited; the focused control is checked once that has happened.
        QTRY_VERIFY2(QGuiApplication::focusWindow() == form->windowHandle(), name);
        QVERIFY2(QApplication::focusWidget() == button, name);
    }
}

void TestMainForm::bannerAnimates()
{
    QList<QImage> frames;
    for (int i = 0; i < BannerAnimation::FrameCount; ++i) {
        frames << BannerAnimation::frameImage(i);
        QCOMPARE(frames.last().size(), QSize(125, 125));
        // Compares each frame with all earlier ones, so no two frames may be alike; otherwise a
        // change of frame could not be seen.
        for (int j = 0; j < i; ++j)
            QVERIFY(frames[i] != frames[j]);
    }

    QElapsedTimer clock;
    // Started before the window exists, so the time measured includes the whole first frame. A
    // slow start can only lengthen it and cannot make the lower bound fail.
    clock.start();
    auto form = ShownForm();
    QCOMPARE(form->BannerGIFAnimator->currentFrame(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form->BannerGIFAnimator->currentFrame(), 1, 10000);
    QVERIFY(clock.elapsed() >= 1800);
}

void TestMainForm::bannerPointer()
{
    auto form = ShownForm();
    // Starts from a point outside the banner, so that the next move really enters it; leaving it
    // again must remove the pointing hand.
    QTest::mouseMove(form.get(), QPoint(300, 150));
    QTest::mouseMove(form->BannerPanel, QPoint(60, 60));
    QTRY_VERIFY(QGuiApplication::overrideCursor() &&
                QGuiApplication::overrideCursor()->shape() == Qt::PointingHandCursor);
    QTest::mouseMove(form.get(), QPoint(300, 150));
    QTRY_VERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void TestMainForm::bannerClickOpensPage_data()
{
    QTest::addColumn<bool>("directOpens");
    QTest::newRow("direct open works, no fallback") << true;
    QTest::newRow("direct open fails, system opener follows") << false;
}

void TestMainForm::bannerClickOpensPage()
{
    QFETCH(bool, directOpens);

    auto form = ShownForm();
    QStringList calls;
    Qt::CursorShape shapeWhileOpening = Qt::ArrowCursor;
    // Both ways of opening write to the one list, so the comparison checks their order as well as
    // their arguments. The cursor has to be read in here, because it is gone again when the click
    // returns.
    form->OpenUrlDirectly = [&](const QUrl &url) {
        calls << QStringLiteral("open ") + url.toString();
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            shapeWhileOpening = cursor->shape();
        return directOpens;
    };
    form->StartDetached = [&](const QString &program, const QStringList &arguments) {
        calls << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    };

    QTest::mouseClick(form->BannerPanel, Qt::LeftButton, {}, QPoint(60, 60));

    const QString url = TMainForm::PromoUrl().toString();
    QVERIFY(url.startsWith(QStringLiteral("http://")));
    QVERIFY(url.endsWith(QStringLiteral("/premiere.php")));
    QStringList expected = {QStringLiteral("open ") + url};
    // The system opener is expected only after the direct open has returned false, and with the
    // same URL.
    if (!directOpens)
        expected << QStringLiteral("xdg-open ") + url;
    QCOMPARE(calls, expected);
    // The variable starts as an arrow, so this fails if no override cursor was set during the
    // call.
    QCOMPARE(shapeWhileOpening, Qt::WaitCursor);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// Supplies main() with a QApplication, which widgets need, and runs the slots of the class. The
// moc file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestMainForm)
#include "test_uMainForm.moc"
