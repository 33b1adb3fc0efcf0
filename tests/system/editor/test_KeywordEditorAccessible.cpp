#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"
#include "editor/KeywordEditorAccessible.h"
#include "editor/uRichViewHelper.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

using Boundary = QAccessible::TextBoundaryType;

// What a screen reader reads of the keyword editor, checked against the text the editor was
// given as a QString: the document's byte positions are the reader's character offsets.
class TestKeywordEditorAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rangesAreSlicesOfTheText_data();
    void rangesAreSlicesOfTheText();
    void longRangesAreReadOnFromWhereTheAnswerEnds_data();
    void longRangesAreReadOnFromWhereTheAnswerEnds();
    void itemsAroundAnOffset_data();
    void itemsAroundAnOffset();
    void itemsTileTheText_data();
    void itemsTileTheText();
    void caretAndSelection();
    void valueStopsAtALineBreakWithinTheLimit();
    void oneEventForEachChange_data();
    void oneEventForEachChange();
    void changeEventsTellTheRealExtent_data();
    void changeEventsTellTheRealExtent();
    void clearTellsWhereTheCaretWent();
    void editableTextEditsAreUndoable_data();
    void editableTextEditsAreUndoable();
    void readOnlyEditorRefusesEveryAction();

private:
    QAccessibleTextInterface *text() const;
    KeywordEditorAccessible *accessible() const;

    std::unique_ptr<KeywordEditor> m_editor;
};

namespace {

// A few thousand lines of words (Latin, Cyrillic, digits, '_'), signs, spaces and TABs, with
// empty lines among them.
QString SampleText()
{
    static const QString text = [] {
        const QString pieces[] = {
            QStringLiteral("buy"), QStringLiteral("мир"),  QStringLiteral("Ёлка"),
            QStringLiteral("_x1"), QStringLiteral("2024"), QStringLiteral("-"),
            QStringLiteral(","),   QStringLiteral("!"),    QStringLiteral(" "),
            QStringLiteral("   "), QStringLiteral("\t"),   QStringLiteral("да"),
        };
        std::mt19937 random(7);
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            QString line;
            if (random() % 10 != 0)
                for (int n = 1 + int(random() % 6); n > 0; --n)
                    line += pieces[random() % std::size(pieces)];
            lines << line;
        }
        return lines.join(QLatin1Char('\n'));
    }();
    return text;
}

// The text an interface gives for an item, with its ends.
struct Item
{
    QString text;
    int start = -1;
    int end = -1;

    bool operator==(const Item &) const = default;
};

QString describe(const Item &item)
{
    return QStringLiteral("\"%1\" %2..%3")
        .arg(QString(item.text).replace(QLatin1Char('\n'), QLatin1String("\\n")))
        .arg(item.start)
        .arg(item.end);
}

// For QCOMPARE, which frees what it is given.
char *toString(const Item &item)
{
    return QTest::toString(describe(item));
}

enum class Where { Before, At, After };

Item ItemOf(QAccessibleTextInterface *text, Where where, Boundary boundary, int offset)
{
    Item item;
    switch (where) {
    case Where::Before:
        item.text = text->textBeforeOffset(offset, boundary, &item.start, &item.end);
        break;
    case Where::At:
        item.text = text->textAtOffset(offset, boundary, &item.start, &item.end);
        break;
    case Where::After:
        item.text = text->textAfterOffset(offset, boundary, &item.start, &item.end);
        break;
    }
    return item;
}

} // namespace

Q_DECLARE_METATYPE(Where)

namespace {

// A text change as a reader is told it.
struct TextEvent
{
    QAccessible::Event kind = QAccessible::InvalidEvent;
    int position = -1;
    QString removed;
    QString inserted;

    bool operator==(const TextEvent &) const = default;
};

QString describe(const TextEvent &event)
{
    const auto shown = [](const QString &text) {
        return text.left(40).replace(QChar(u'\0'), QLatin1String("\\0"));
    };
    return QStringLiteral("%1 at %2: %3 \"%4\" -> %5 \"%6\"")
        .arg(int(event.kind))
        .arg(event.position)
        .arg(event.removed.size())
        .arg(shown(event.removed))
        .arg(event.inserted.size())
        .arg(shown(event.inserted));
}

char *toString(const TextEvent &event)
{
    return QTest::toString(describe(event));
}

std::vector<TextEvent> g_textEvents;
std::vector<int> g_caretEvents;

void RecordEvent(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        g_textEvents.push_back(
            {event->type(), insert->changePosition(), QString(), insert->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        g_textEvents.push_back(
            {event->type(), remove->changePosition(), remove->textRemoved(), QString()});
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        g_textEvents.push_back({event->type(), update->changePosition(), update->textRemoved(),
                                update->textInserted()});
        break;
    }
    case QAccessible::TextCaretMoved:
        g_caretEvents.push_back(static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    default:
        break;
    }
}

// Qt sends accessibility events only while a reader listens: on the accessibility bus the
// test runs with (see WithAccessibilityBus.sh), Qt turns them on soon after start.
bool ReaderListens()
{
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
}

// Records the events the editor sends, as the reader would get them.
class EventRecorder
{
public:
    EventRecorder()
    {
        g_textEvents.clear();
        g_caretEvents.clear();
        m_previous = QAccessible::installUpdateHandler(RecordEvent);
    }
    ~EventRecorder() { QAccessible::installUpdateHandler(m_previous); }
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;

private:
    QAccessible::UpdateHandler m_previous = nullptr;
};

using EditorStep = std::function<void(KeywordEditor *)>;
using AccessibleEdit = std::function<void(QAccessibleInterface *)>;

// The bytes a text takes on the accessibility bus.
qsizetype Utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

// More than a change event shows: lines of 10 characters.
QString LongList()
{
    QString lines;
    for (int i = 0; lines.size() <= 3 * KeywordEditorAccessible::EventTextLimit; ++i)
        lines += QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(EditorStep)
Q_DECLARE_METATYPE(AccessibleEdit)
Q_DECLARE_METATYPE(TextEvent)

void TestKeywordEditorAccessible::init()
{
    m_editor = std::make_unique<KeywordEditor>();
}

void TestKeywordEditorAccessible::cleanup()
{
    m_editor.reset();
}

QAccessibleTextInterface *TestKeywordEditorAccessible::text() const
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_editor.get());
    return accessible ? accessible->textInterface() : nullptr;
}

KeywordEditorAccessible *TestKeywordEditorAccessible::accessible() const
{
    return dynamic_cast<KeywordEditorAccessible *>(
        QAccessible::queryAccessibleInterface(m_editor.get()));
}

void TestKeywordEditorAccessible::rangesAreSlicesOfTheText_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("sliceFrom");
    QTest::addColumn<int>("sliceTo");

    const QString sample = SampleText();
    const int size = int(sample.size());
    const int middle = int(sample.indexOf(QLatin1Char('\n'), size / 2));
    const auto row = [](const char *name, int from, int to, int sliceFrom, int sliceTo) {
        QTest::newRow(name) << from << to << sliceFrom << sliceTo;
    };
    row("start", 0, 17, 0, 17);
    row("middle", size / 2 - 40, size / 2 + 40, size / 2 - 40, size / 2 + 40);
    row("end", size - 30, size, size - 30, size);
    row("across a line break", middle - 3, middle + 4, middle - 3, middle + 4);
    row("across many lines", 100, size - 100, 100, size - 100);
    row("only a line break", middle, middle + 1, middle, middle + 1);
    row("whole", 0, size, 0, size);
    row("-1 as the end", 10, -1, 10, size);
    row("empty", middle, middle, middle, middle);
    row("reversed", 50, 20, 50, 50);
    row("before the start", -8, 5, 0, 5);
    row("past the end", size - 6, size + 1000, size - 6, size);
    row("wholly past the end", size + 10, size + 20, size, size);
}

void TestKeywordEditorAccessible::rangesAreSlicesOfTheText()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, sliceFrom);
    QFETCH(int, sliceTo);
    const QString sample = SampleText();
    m_editor->setPlainText(sample);
    QAccessibleTextInterface *text = this->text();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(m_editor->document()->size()));
    QCOMPARE(text->characterCount(), int(sample.size()));
    QCOMPARE(text->text(from, to), sample.mid(sliceFrom, sliceTo - sliceFrom));
}

void TestKeywordEditorAccessible::longRangesAreReadOnFromWhereTheAnswerEnds_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::newRow("one character of three bytes") << qint64(3);
    QTest::newRow("four bytes") << qint64(4);
    QTest::newRow("a thousand bytes") << qint64(1000);
}

// An answer is never longer than the message limit counts, yet as long as fits: a reader who
// asks for all of it and then for the rest from where each answer ends reads the whole text.
void TestKeywordEditorAccessible::longRangesAreReadOnFromWhereTheAnswerEnds()
{
    QFETCH(qint64, limit);
    // Characters of one, two and three bytes of UTF-8.
    QString sample;
    for (int i = 0; sample.size() < 5000; ++i)
        sample += QStringLiteral("ab €%1 мир №\n").arg(i);
    m_editor->setPlainText(sample);
    accessible()->setMessageLimit(limit);
    QAccessibleTextInterface *text = this->text();

    int from = 0;
    while (from < sample.size()) {
        const QString answer = text->text(from, from % 2 ? int(sample.size()) : -1);
        QVERIFY2(!answer.isEmpty(), qPrintable(QString::number(from)));
        QVERIFY2(Utf8Size(answer) <= limit, qPrintable(QString::number(from)));
        QCOMPARE(answer, sample.mid(from, answer.size()));
        const int end = from + int(answer.size());
        if (end < sample.size())
            QVERIFY2(Utf8Size(sample.mid(from, answer.size() + 1)) > limit,
                     qPrintable(QString::number(from)));
        from = end;
    }
}

void TestKeywordEditorAccessible::itemsAroundAnOffset_data()
{
    QTest::addColumn<Where>("where");
    QTest::addColumn<Boundary>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // On "ab  cd-e\n\nмир\tда\n" with the caret at 12. A word is what Ctrl+Right passes: word
    // characters or one other sign, with the spaces and TABs after them, or a line break.
    const auto row = [](const char *name, Where where, Boundary boundary, int offset,
                        const QString &expected, int start, int end) {
        QTest::newRow(name) << where << boundary << offset << expected << start << end;
    };
    const Where at = Where::At;
    const Where before = Where::Before;
    const Where after = Where::After;
    const QString none;
    row("word at the start", at, QAccessible::WordBoundary, 0, "ab  ", 0, 4);
    row("word at its spaces", at, QAccessible::WordBoundary, 3, "ab  ", 0, 4);
    row("word before a sign", at, QAccessible::WordBoundary, 5, "cd", 4, 6);
    row("sign", at, QAccessible::WordBoundary, 6, "-", 6, 7);
    row("word at a line break", at, QAccessible::WordBoundary, 8, "\n", 8, 9);
    row("word with a TAB", at, QAccessible::WordBoundary, 12, "мир\t", 10, 14);
    row("word at the caret", at, QAccessible::WordBoundary, -2, "мир\t", 10, 14);
    row("word at the end", at, QAccessible::WordBoundary, 17, "", 17, 17);
    row("word before", before, QAccessible::WordBoundary, 5, "ab  ", 0, 4);
    row("word before a line's start", before, QAccessible::WordBoundary, 10, "\n", 9, 10);
    row("no word before the start", before, QAccessible::WordBoundary, 0, none, -1, -1);
    row("word after", after, QAccessible::WordBoundary, 12, "да", 14, 16);
    row("word after reaching a break", after, QAccessible::WordBoundary, 7, "\n", 8, 9);
    row("no word after the last", after, QAccessible::WordBoundary, 16, none, -1, -1);
    row("line at its start", at, QAccessible::LineBoundary, 0, "ab  cd-e\n", 0, 9);
    row("line at its break", at, QAccessible::LineBoundary, 8, "ab  cd-e\n", 0, 9);
    row("empty line", at, QAccessible::LineBoundary, 9, "\n", 9, 10);
    row("line at its end", at, QAccessible::LineBoundary, 16, "мир\tда\n", 10, 17);
    row("last, empty line", at, QAccessible::LineBoundary, 17, "", 17, 17);
    row("line past the end", at, QAccessible::LineBoundary, 100, "", 17, 17);
    row("line at -1", at, QAccessible::LineBoundary, -1, "", 17, 17);
    row("line before", before, QAccessible::LineBoundary, 12, "\n", 9, 10);
    row("no line before the first", before, QAccessible::LineBoundary, 4, none, -1, -1);
    row("line after", after, QAccessible::LineBoundary, 3, "\n", 9, 10);
    row("empty line after a break", after, QAccessible::LineBoundary, 12, "", 17, 17);
    row("no line after the last", after, QAccessible::LineBoundary, 17, none, -1, -1);
    row("paragraph", at, QAccessible::ParagraphBoundary, 14, "мир\tда\n", 10, 17);
    row("sentence", at, QAccessible::SentenceBoundary, 14, "мир\tда\n", 10, 17);
    row("character", at, QAccessible::CharBoundary, 11, "и", 11, 12);
    row("character at the end", at, QAccessible::CharBoundary, 17, "", 17, 17);
    row("character before", before, QAccessible::CharBoundary, 10, "\n", 9, 10);
    row("no character before the start", before, QAccessible::CharBoundary, 0, none, -1, -1);
    row("character after", after, QAccessible::CharBoundary, 15, "\n", 16, 17);
    row("no character after the last", after, QAccessible::CharBoundary, 16, none, -1, -1);
    row("everything", at, QAccessible::NoBoundary, 5, "ab  cd-e\n\nмир\tда\n", 0, 17);
    row("nothing before everything", before, QAccessible::NoBoundary, 5, none, -1, -1);
}

void TestKeywordEditorAccessible::itemsAroundAnOffset()
{
    QFETCH(Where, where);
    QFETCH(Boundary, boundary);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, start);
    QFETCH(int, end);
    m_editor->setPlainText(QStringLiteral("ab  cd-e\n\nмир\tда\n"));
    m_editor->setCursorPosition(12);
    QCOMPARE(ItemOf(text(), where, boundary, offset), (Item {expected, start, end}));
}

void TestKeywordEditorAccessible::itemsTileTheText_data()
{
    QTest::addColumn<Boundary>("boundary");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<qint64>("limit");
    // A word: word characters or one other sign, then spaces and TABs; or spaces and TABs
    // alone (at a line's start); or a line break.
    const QString word = R"((?:[\p{L}\p{N}_]+|[^\p{L}\p{N}_ \t\n])?[ \t]*|\n)";
    const QString line = R"([^\n]*\n?)";
    const qint64 whole = KeywordEditorAccessible::DefaultMessageLimit;
    QTest::newRow("words") << QAccessible::WordBoundary << word << whole;
    QTest::newRow("lines") << QAccessible::LineBoundary << line << whole;
    QTest::newRow("characters") << QAccessible::CharBoundary << R"(.|\n)" << whole;
    // Items longer than an answer may hold come in pieces, which tile the text as items do.
    QTest::newRow("words in pieces") << QAccessible::WordBoundary << word << qint64(6);
    QTest::newRow("lines in pieces") << QAccessible::LineBoundary << line << qint64(30);
    QTest::newRow("everything in pieces")
        << QAccessible::NoBoundary << R"([\s\S]+)" << qint64(3000);
}

void TestKeywordEditorAccessible::itemsTileTheText()
{
    // Walking by items from the start passes every character once, each item has its shape
    // and is as long as it can be, every offset within an item gives that item, and going
    // back gives the item before.
    QFETCH(Boundary, boundary);
    QFETCH(QString, shape);
    QFETCH(qint64, limit);
    const QRegularExpression whole(QRegularExpression::anchoredPattern(shape));
    const QRegularExpression wordCharacter(QStringLiteral(R"([\p{L}\p{N}_])"));
    const QString sample = SampleText();
    m_editor->setPlainText(sample);
    accessible()->setMessageLimit(limit);
    const bool pieces = limit < KeywordEditorAccessible::DefaultMessageLimit;
    QAccessibleTextInterface *text = this->text();

    Item item = ItemOf(text, Where::At, boundary, 0);
    QCOMPARE(item.start, 0);
    QString walked;
    while (item.start >= 0) {
        QVERIFY2(item.end > item.start, qPrintable(describe(item)));
        QVERIFY2(whole.match(item.text).hasMatch(), qPrintable(describe(item)));
        QVERIFY2(Utf8Size(item.text) <= limit, qPrintable(describe(item)));
        QCOMPARE(item.text, sample.mid(item.start, item.end - item.start));
        if (boundary == QAccessible::WordBoundary && !pieces && item.end < sample.size() &&
            item.text.back() != QLatin1Char('\n')) {
            // A word stops only where the next one could not go on from it.
            const QChar last = item.text.back();
            const QChar next = sample[item.end];
            if (last == QLatin1Char(' ') || last == QLatin1Char('\t'))
                QVERIFY2(next != QLatin1Char(' ') && next != QLatin1Char('\t'),
                         qPrintable(describe(item)));
            else if (wordCharacter.match(last).hasMatch())
                QVERIFY2(!wordCharacter.match(next).hasMatch(), qPrintable(describe(item)));
        }
        for (int offset = item.start; offset < item.end; ++offset)
            QCOMPARE(ItemOf(text, Where::At, boundary, offset), item);
        walked += item.text;
        const Item next = ItemOf(text, Where::After, boundary, item.start);
        if (next.start >= 0) {
            QCOMPARE(next.start, item.end);
            QCOMPARE(ItemOf(text, Where::Before, boundary, next.start), item);
        }
        item = next;
    }
    QCOMPARE(walked, sample);
}

void TestKeywordEditorAccessible::caretAndSelection()
{
    const QString sample = SampleText();
    m_editor->setPlainText(sample);
    QAccessibleTextInterface *text = this->text();
    int start = -1;
    int end = -1;

    // The editor's selection, whichever way it was made, is the reader's.
    m_editor->setSelection(20000, 1234);
    QCOMPARE(text->cursorPosition(), 1234);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(1234, 20000));
    QCOMPARE(text->text(start, end), sample.mid(1234, 20000 - 1234));
    QTest::keyClick(m_editor.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(20000, int(sample.size())));
    QCOMPARE(text->cursorPosition(), int(m_editor->cursorPosition()));

    // The reader's moves are the editor's, kept within the text.
    text->setSelection(0, 9000, 500);
    QCOMPARE(std::pair(m_editor->anchorPosition(), m_editor->cursorPosition()),
             std::pair(int64_t(9000), int64_t(500)));
    text->setCursorPosition(int(sample.size()) + 50);
    QCOMPARE(m_editor->cursorPosition(), int64_t(sample.size()));
    QCOMPARE(text->selectionCount(), 0);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(0, 0));
}

void TestKeywordEditorAccessible::valueStopsAtALineBreakWithinTheLimit()
{
    const auto value = [this] {
        return QAccessible::queryAccessibleInterface(m_editor.get())->text(QAccessible::Value);
    };
    const int limit = int(KeywordEditorAccessible::ValueLimit);

    // A short list is its value.
    const QString sample = SampleText();
    QVERIFY(sample.size() < limit);
    m_editor->setPlainText(sample);
    QCOMPARE(value(), sample);

    // A longer one gives the lines that fit; a line break just past the limit still counts.
    QString lines;
    while (lines.size() < 3 * limit)
        lines += sample + QLatin1Char('\n');
    m_editor->setPlainText(lines);
    QCOMPARE(value(), lines.left(lines.lastIndexOf(QLatin1Char('\n'), limit)));
    lines.insert(limit - 10, QStringLiteral("1234567890\n"));
    m_editor->setPlainText(lines);
    QCOMPARE(lines[limit], QLatin1Char('\n'));
    QCOMPARE(value(), lines.left(limit));

    // A first line longer than the limit is cut.
    m_editor->setPlainText(QString(2 * limit, QChar(0x0416)));
    QCOMPARE(value(), QString(limit, QChar(0x0416)));
}

void TestKeywordEditorAccessible::oneEventForEachChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<EditorStep>("prepare");
    QTest::addColumn<EditorStep>("step");
    QTest::addColumn<TextEvent>("expected");

    const auto none = [](KeywordEditor *) {
    };
    const auto key = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers](KeywordEditor *editor) {
            QTest::keyClick(editor, key, modifiers);
        };
    };
    const auto select = [](int64_t anchor, int64_t position) {
        return [anchor, position](KeywordEditor *editor) {
            editor->setSelection(anchor, position);
        };
    };
    const auto typeAt = [](int64_t at, const char *text) {
        return [at, text](KeywordEditor *editor) {
            editor->setCursorPosition(at);
            QTest::keyClicks(editor, QString::fromUtf8(text));
        };
    };
    const auto undo = [](KeywordEditor *editor) {
        editor->undo();
    };
    const auto inserted = [](int at, const QString &text) {
        return TextEvent {QAccessible::TextInserted, at, QString(), text};
    };
    const auto removed = [](int at, const QString &text) {
        return TextEvent {QAccessible::TextRemoved, at, text, QString()};
    };
    const auto updated = [](int at, const QString &old, const QString &text) {
        return TextEvent {QAccessible::TextUpdated, at, old, text};
    };
    const QString text = QStringLiteral("ab\nмир\ncd");
    const QString list = LongList();
    const int limit = int(KeywordEditorAccessible::EventTextLimit);
    // The start of a long list up to a line break, and NULs (which the bus does not carry) to
    // its real length; a text the editor did not keep is all NULs.
    QString listStart = list.left(list.lastIndexOf(QLatin1Char('\n'), limit));
    listStart.resize(list.size(), QChar(u'\0'));
    const auto untold = [](qsizetype length) {
        return QString(length, QChar(u'\0'));
    };
    const auto row = [](const char *name, const QString &before, const EditorStep &prepare,
                        const EditorStep &step, const TextEvent &expected) {
        QTest::newRow(name) << before << prepare << step << expected;
    };

    row("typing a letter", text, select(4, 4), key(Qt::Key_X), inserted(4, "x"));
    row("Backspace", text, select(4, 4), key(Qt::Key_Backspace), removed(3, "м"));
    row("Delete of a selection", text, select(1, 5), key(Qt::Key_Delete), removed(1, "b\nми"));
    row("typing over a selection", text, select(5, 1), key(Qt::Key_Z), updated(1, "b\nми", "z"));
    row("Enter", text, select(2, 2), key(Qt::Key_Return), inserted(2, "\n"));
    row(
        "inserted lines", text, select(0, 0),
        [](KeywordEditor *editor) { editor->insertPlainText(QStringLiteral("x\r\ny\n")); },
        inserted(0, "x\ny\n"));
    // The text undo takes back is not known before it goes: it is told by its length alone.
    row("undo of typing", text, typeAt(2, "xyz"), undo, removed(2, untold(3)));
    row(
        "undo of a deletion", text,
        [](KeywordEditor *editor) {
            editor->setSelection(0, 3);
            editor->deleteSelection();
        },
        undo, inserted(0, "ab\n"));
    row(
        "redo", text,
        [undo](KeywordEditor *editor) {
            editor->setSelection(1, 2);
            editor->insertPlainText(QStringLiteral("QQ"));
            undo(editor);
        },
        [](KeywordEditor *editor) { editor->redo(); }, updated(1, untold(1), "QQ"));
    row(
        "whole list loaded", text, none,
        [list](KeywordEditor *editor) { SetEditorText(editor, EncodeEditorText(list)); },
        updated(0, untold(text.size()), listStart));
    row("whole list cleared", list, none, ClearDocument, removed(0, untold(list.size())));
    row(
        "case of the whole list", text, none,
        [](KeywordEditor *editor) { ChangeEditorCase(editor, CaseChange::Upper); },
        updated(0, untold(text.size()), text.toUpper()));
    row(
        "undo of a whole list", text,
        [list](KeywordEditor *editor) { SetEditorText(editor, EncodeEditorText(list)); }, undo,
        updated(0, untold(list.size()), text));
    row(
        "cleaning run's result", QStringLiteral("a\nb\nc"), none,
        [](KeywordEditor *editor) {
            KeepEditorKeywords(editor, {4, 0});
        },
        updated(0, untold(5), "c\na\n"));
}

// Typing, deleting, undo and the commands on the whole list are each told as one event of
// their real extent, showing the text a reader needs: the text itself up to EventTextLimit
// characters.
void TestKeywordEditorAccessible::oneEventForEachChange()
{
    QFETCH(QString, before);
    QFETCH(EditorStep, prepare);
    QFETCH(EditorStep, step);
    QFETCH(TextEvent, expected);
    QVERIFY2(ReaderListens(), "Qt's accessibility is off: run on an accessibility bus");
    m_editor->setPlainText(before);
    prepare(m_editor.get());

    const EventRecorder recorder;
    step(m_editor.get());
    QCOMPARE(g_textEvents.size(), std::size_t(1));
    QCOMPARE(g_textEvents.front(), expected);
}

void TestKeywordEditorAccessible::changeEventsTellTheRealExtent_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<EditorStep>("step");
    QTest::addColumn<qint64>("limit");

    const QString text = QStringLiteral("ab\nмир\ncd");
    const QString list = LongList();
    const QString cyrillic = QString(list).replace(QLatin1Char('l'), QChar(0x0416));
    const auto load = [](const QString &text) {
        return [text](KeywordEditor *editor) {
            SetEditorText(editor, EncodeEditorText(text));
        };
    };
    const auto upper = [](KeywordEditor *editor) {
        ChangeEditorCase(editor, CaseChange::Upper);
    };
    const auto undoLoad = [load](const QString &text) {
        return [step = load(text)](KeywordEditor *editor) {
            step(editor);
            editor->undo();
        };
    };
    const auto typeAtEnd = [](KeywordEditor *editor) {
        editor->setCursorPosition(editor->document()->size());
        QTest::keyClicks(editor, QStringLiteral("xyz"));
    };
    const auto row = [](const char *name, const QString &before, const EditorStep &step,
                        qint64 limit) {
        QTest::newRow(name) << before << step << limit;
    };
    const qint64 whole = KeywordEditorAccessible::DefaultMessageLimit;
    row("list loaded", text, load(list), whole);
    row("list cleared", list, ClearDocument, whole);
    row("case of a list", list, upper, whole);
    // Past what one answer may hold, a change is told in pieces.
    row("list loaded in pieces", text, load(cyrillic), 3000);
    row("list replaced in pieces", list, load(cyrillic + list), 3000);
    row("list cleared in pieces", cyrillic, ClearDocument, 3000);
    row("case of a list in pieces", cyrillic, upper, 3000);
    row("undo of a load in pieces", list, undoLoad(cyrillic), 3000);
    row("typing after a long list", list, typeAtEnd, 3000);
}

// A reader that applies the events it is told to its own copy of the text ends with a copy as
// long as the list, starting as it does: every change is told by its real lengths, in events
// no longer than one answer, of which only the start (up to a NUL) travels over the bus.
void TestKeywordEditorAccessible::changeEventsTellTheRealExtent()
{
    QFETCH(QString, before);
    QFETCH(EditorStep, step);
    QFETCH(qint64, limit);
    QVERIFY2(ReaderListens(), "Qt's accessibility is off: run on an accessibility bus");
    m_editor->setPlainText(before);
    accessible()->setMessageLimit(limit);

    const EventRecorder recorder;
    step(m_editor.get());
    QVERIFY(!g_textEvents.empty());
    QString copy = before;
    for (const TextEvent &event : g_textEvents) {
        QVERIFY2(Utf8Size(event.removed) <= limit && Utf8Size(event.inserted) <= limit,
                 qPrintable(describe(event)));
        for (const QString &told : {event.removed, event.inserted})
            QVERIFY2(told.left(told.indexOf(QChar(u'\0'))).size() <=
                         KeywordEditorAccessible::EventTextLimit,
                     qPrintable(describe(event)));
        QVERIFY2(event.position >= 0 && event.position + event.removed.size() <= copy.size(),
                 qPrintable(describe(event)));
        copy.replace(event.position, event.removed.size(), event.inserted);
    }
    const QString after = m_editor->toPlainText();
    QCOMPARE(copy.size(), after.size());
    // The start of what came is told as it is, within the event's text limit.
    const qsizetype shown = std::min<qsizetype>(after.size(), 100);
    QCOMPARE(copy.left(shown), after.left(shown));
}

void TestKeywordEditorAccessible::clearTellsWhereTheCaretWent()
{
    m_editor->setPlainText(QStringLiteral("one\ntwo"));
    m_editor->setCursorPosition(6);
    QVERIFY2(ReaderListens(), "Qt's accessibility is off: run on an accessibility bus");
    const EventRecorder recorder;
    ClearDocument(m_editor.get());
    QCOMPARE(g_caretEvents, std::vector<int>({0}));
}

void TestKeywordEditorAccessible::editableTextEditsAreUndoable_data()
{
    using Edit = AccessibleEdit;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("expected");

    const auto editable = [](QAccessibleInterface *accessible) {
        return accessible->editableTextInterface();
    };
    QTest::newRow("insert") << Edit([editable](QAccessibleInterface *a) {
        editable(a)->insertText(3, "мы\n");
    }) << QStringLiteral("ab\nмы\ncd\nef");
    QTest::newRow("insert at the end")
        << Edit([editable](QAccessibleInterface *a) { editable(a)->insertText(-1, "!"); })
        << QStringLiteral("ab\ncd\nef!");
    QTest::newRow("delete across a line break")
        << Edit([editable](QAccessibleInterface *a) { editable(a)->deleteText(1, 4); })
        << QStringLiteral("ad\nef");
    QTest::newRow("replace") << Edit([editable](QAccessibleInterface *a) {
        editable(a)->replaceText(3, 5, "Ёж");
    }) << QStringLiteral("ab\nЁж\nef");
    QTest::newRow("replace past the end")
        << Edit([editable](QAccessibleInterface *a) { editable(a)->replaceText(6, 99, "\r\nz"); })
        << QStringLiteral("ab\ncd\n\nz");
    QTest::newRow("value") << Edit([](QAccessibleInterface *a) {
        a->setText(QAccessible::Value, "x\ny");
    }) << QStringLiteral("x\ny");
    // As a reader's "set text contents" comes.
    QTest::newRow("whole text replaced") << Edit([editable](QAccessibleInterface *a) {
        editable(a)->replaceText(0, a->textInterface()->characterCount(), "x\ny");
    }) << QStringLiteral("x\ny");
}

// A reader's edits change the list as typing does: one undoable step each. While the editor
// is read-only (a run or a paste holds the list) each is refused whole: the list, its caret
// and selection stay as they were, and the interface says it is read-only.
void TestKeywordEditorAccessible::editableTextEditsAreUndoable()
{
    using Edit = AccessibleEdit;
    QFETCH(Edit, edit);
    QFETCH(QString, expected);
    const QString before = QStringLiteral("ab\ncd\nef");
    m_editor->setPlainText(before);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_editor.get());
    QVERIFY(accessible->editableTextInterface());
    QSignalSpy changed(m_editor.get(), &KeywordEditor::textChanged);

    m_editor->setSelection(7, 4);
    m_editor->setReadOnly(true);
    QVERIFY(accessible->state().readOnly);
    QVERIFY(!accessible->state().editable);
    edit(accessible);
    QCOMPARE(m_editor->toPlainText(), before);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(std::pair(m_editor->anchorPosition(), m_editor->cursorPosition()),
             std::pair(int64_t(7), int64_t(4)));
    m_editor->setReadOnly(false);
    QVERIFY(accessible->state().editable);

    edit(accessible);
    QCOMPARE(m_editor->toPlainText(), expected);
    QCOMPARE(changed.size(), 1);
    m_editor->undo();
    QCOMPARE(m_editor->toPlainText(), before);
    m_editor->redo();
    QCOMPARE(m_editor->toPlainText(), expected);
}

// Whatever actions the interface offers, none edits a read-only list.
void TestKeywordEditorAccessible::readOnlyEditorRefusesEveryAction()
{
    const QString before = QStringLiteral("ab\ncd");
    m_editor->setPlainText(before);
    // Something for a cut or a deletion to take.
    m_editor->selectAll();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_editor.get());
    QAccessibleActionInterface *actions = accessible->actionInterface();
    QVERIFY(actions);
    m_editor->setReadOnly(true);
    QSignalSpy changed(m_editor.get(), &KeywordEditor::textChanged);
    for (const QString &name : actions->actionNames())
        actions->doAction(name);
    QCOMPARE(m_editor->toPlainText(), before);
    QCOMPARE(changed.size(), 0);
}

QTEST_MAIN(TestKeywordEditorAccessible)
#include "test_KeywordEditorAccessible.moc"
