#include "editor/EditorText.h"
#include "editor/uRichViewHelper.h"
#include "text/WordCount.h"
#include "ui/uMainForm.h"

#include "editor/KeywordEditor.h"
#include <QLabel>
#include <QTest>

#include <memory>
#include <random>
#include <string>

// The window keeps its keyword count line by line as the document changes; after every edit
// it must equal a full recount of the exported text.
class TestKeywordCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void randomEditsOfShortText();
    void randomEditsOfLongText();
    void keysUndoAndRedo();

private:
    QString fullRecount() const;
    // Makes one random edit of the document through the editor's cursor.
    void randomEdit(std::mt19937 &random);
    // Empty when the shown count equals the full recount; otherwise what differs.
    QString mismatch(const char *edit, int step) const;

    std::unique_ptr<TMainForm> m_form;
};

namespace {

// Pieces an edit is made of: letters, blanks, every kind of line break the editor holds, and
// characters that the trimming of the export does or does not remove.
const QString Pieces[] = {
    QStringLiteral("ab"),   QStringLiteral("x"),  QStringLiteral(" "),      QStringLiteral("  "),
    QStringLiteral("\t"),   QStringLiteral("\n"), QStringLiteral("\n\n"),   QStringLiteral("\r"),
    QString(QChar(0x2028)), QString(QChar(0x1F)), QStringLiteral("\u00E9"), QStringLiteral(" \n "),
};

QString RandomText(std::mt19937 &random, int pieces)
{
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += Pieces[random() % std::size(Pieces)];
    return text;
}

} // namespace

void TestKeywordCount::init()
{
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestKeywordCount::cleanup()
{
    m_form.reset();
}

QString TestKeywordCount::fullRecount() const
{
    return QString::number(CountWords(GetEditorText(m_form->RichViewEdit, false), "\r\n"));
}

void TestKeywordCount::randomEdit(std::mt19937 &random)
{
    KeywordEditor *editor = m_form->RichViewEdit;
    const int64_t length = editor->document()->size();
    const int64_t at = int64_t(random() % uint64_t(length + 1));
    switch (random() % 4) {
    case 0:
    case 1:
        editor->setCursorPosition(at);
        editor->insertPlainText(RandomText(random, 1 + int(random() % 4)));
        break;
    case 2: {
        // A deletion, mostly short, sometimes across many lines.
        const int span = random() % 8 == 0 ? int(random() % 200) : int(random() % 4) + 1;
        editor->setSelection(at, std::min(length, at + span));
        editor->deleteSelection();
        break;
    }
    default:
        // A replacement: selection and insertion in one step.
        editor->setSelection(at, std::min(length, at + int(random() % 6)));
        editor->insertPlainText(RandomText(random, 1 + int(random() % 3)));
        break;
    }
}

QString TestKeywordCount::mismatch(const char *edit, int step) const
{
    const QString shown = m_form->KeywordsCountLabel->text();
    const QString expected = fullRecount();
    if (shown == expected)
        return QString();
    return QStringLiteral("%1, step %2: shown %3, recount %4 of \"%5\"")
        .arg(QLatin1String(edit))
        .arg(step)
        .arg(shown, expected,
             QString::fromLatin1(GetEditorText(m_form->RichViewEdit, false).substr(0, 200)));
}

// Stops the test at the first edit after which the shown count is wrong.
#define CHECK_COUNT(edit, step) \
    do { \
        const QString failure = mismatch(edit, step); \
        QVERIFY2(failure.isEmpty(), qPrintable(failure)); \
    } while (false)

void TestKeywordCount::randomEditsOfShortText()
{
    std::mt19937 random(2024);
    SetEditorText(m_form->RichViewEdit, "\r\n  first\r\n\r\n \t\r\nsecond third\r\n\r\n");
    CHECK_COUNT("load", 0);
    for (int step = 1; step <= 1500; ++step) {
        randomEdit(random);
        CHECK_COUNT("random edit", step);
        if (step % 250 == 0) {
            // Loading and clearing replace the whole document in one change.
            SetEditorText(m_form->RichViewEdit,
                          GetEditorText(m_form->RichViewEdit, false) + "\r\n \r\nlast");
            CHECK_COUNT("load", step);
        }
        if (step % 90 == 0) {
            // A cleaning run's result: some lines left out, the rest unchanged.
            const QStringList lines = m_form->RichViewEdit->toPlainText().split(QChar(u'\n'));
            std::string kept;
            for (const QString &line : lines) {
                if (random() % 3 != 0)
                    kept += EncodeEditorText(line) + "\r\n";
            }
            SetEditorText(m_form->RichViewEdit, kept);
            CHECK_COUNT("lines left out", step);
        }
        if (step % 700 == 0) {
            m_form->ClearButtonClick();
            CHECK_COUNT("clear", step);
        }
    }
}

void TestKeywordCount::randomEditsOfLongText()
{
    // Long enough that a change over many lines reads the document in one go.
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += i % 7 == 0 ? "  \r\n" : i % 11 == 0 ? "\r\n" : "kw " + std::to_string(i) + "\r\n";
    std::mt19937 random(77);
    SetEditorText(m_form->RichViewEdit, text);
    CHECK_COUNT("load", 0);
    KeywordEditor *editor = m_form->RichViewEdit;
    const KeywordDocument *document = editor->document();
    for (int step = 1; step <= 150; ++step) {
        if (step % 10 == 0) {
            // A deletion of thousands of lines, at the start, in the middle or to the end.
            const int64_t lines = document->lineCount();
            const int64_t from = step % 30 == 0 ? 0 : int64_t(random() % uint64_t(lines));
            const int64_t to = std::min(lines - 1, from + 4096 + int64_t(random() % 3000));
            editor->setSelection(document->lineStart(from), document->lineEnd(to));
            editor->deleteSelection();
            CHECK_COUNT("long deletion", step);
            editor->setCursorPosition(0);
            editor->insertPlainText(QString::fromLatin1(text.c_str()).left(80000));
            CHECK_COUNT("long insertion", step);
        } else {
            randomEdit(random);
            CHECK_COUNT("random edit", step);
        }
    }
}

void TestKeywordCount::keysUndoAndRedo()
{
    KeywordEditor *editor = m_form->RichViewEdit;
    SetEditorText(editor, "one\r\n\r\n  two\r\nthree");
    editor->setFocus();
    std::mt19937 random(5);
    const Qt::Key keys[] = {Qt::Key_A,      Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace,
                            Qt::Key_Delete, Qt::Key_Tab,   Qt::Key_Up,     Qt::Key_End};
    for (int step = 1; step <= 300; ++step) {
        if (step % 25 == 0) {
            for (int i = 0; i < 5; ++i) {
                editor->undo();
                CHECK_COUNT("undo", step);
            }
            for (int i = 0; i < 3; ++i) {
                editor->redo();
                CHECK_COUNT("redo", step);
            }
            continue;
        }
        const Qt::Key key = keys[random() % std::size(keys)];
        QTest::keyClick(editor, key,
                        key == Qt::Key_Return && step % 3 == 0 ? Qt::ShiftModifier
                                                               : Qt::NoModifier);
        CHECK_COUNT("key", step);
    }
}

QTEST_MAIN(TestKeywordCount)
#include "test_KeywordCount.moc"
