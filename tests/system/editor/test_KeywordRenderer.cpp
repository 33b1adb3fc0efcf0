#include "editor/KeywordRenderer.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <string>

namespace {

const QColor Base(Qt::white);
const QColor Ink(Qt::black);
const QColor Selected(Qt::blue);

// Base, text and selection each in one colour, the selected text in the selection's, so that
// a selected stretch is one block of colour however the glyphs draw.
QPalette Colours()
{
    QPalette colours;
    colours.setColor(QPalette::Base, Base);
    colours.setColor(QPalette::Text, Ink);
    colours.setColor(QPalette::Highlight, Selected);
    colours.setColor(QPalette::HighlightedText, Selected);
    return colours;
}

// The first and last x of a colour on a line of pixels; -1, -1 without it.
QPair<int, int> Span(const QImage &image, int y, const QColor &colour)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == colour) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

struct Fixture
{
    explicit Fixture(const char *text)
        : layout(document)
        , renderer(document, layout)
    {
        document.setText(text);
        renderer.setFont(QFont(QStringLiteral("Arial"), 10));
        layout.layout(1000);
    }

    QImage paint(const KeywordRenderer::View &view, const KeywordRenderer::Scene &scene) const
    {
        QImage image(view.size, QImage::Format_RGB32);
        QPainter painter(&image);
        renderer.paint(painter, image.rect(), Colours(), view, scene);
        return image;
    }

    // The x a position's byte starts at in a view.
    int xAt(int64_t position, const KeywordRenderer::View &view) const
    {
        const int64_t line = document.lineAt(position);
        return int(std::floor(KeywordRenderer::Margin +
                              layout.xOf(layout.row(line), position - document.lineStart(line)) -
                              view.left));
    }

    KeywordDocument document;
    KeywordLayout layout;
    KeywordRenderer renderer;
};

} // namespace

class TestKeywordRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectionCoversItsBytesAndLineBreaks_data();
    void selectionCoversItsBytesAndLineBreaks();
    void caretShowsAtItsPlaceOnlyWhenAsked();
};

void TestKeywordRenderer::selectionCoversItsBytesAndLineBreaks_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<double>("left");
    // Per row, the positions whose stretch is selected: from..to, the line break as to + 1.
    QTest::addColumn<QList<qint64>>("firstRow");
    QTest::addColumn<QList<qint64>>("secondRow");

    QTest::newRow("inside a line")
        << qint64(1) << qint64(3) << 0.0 << QList<qint64> {1, 3} << QList<qint64> {};
    QTest::newRow("across a line break, which shows as room after the line")
        << qint64(2) << qint64(9) << 0.0 << QList<qint64> {2, 6} << QList<qint64> {6, 9};
    QTest::newRow("scrolled right")
        << qint64(4) << qint64(6) << 12.0 << QList<qint64> {4, 6} << QList<qint64> {};
    QTest::newRow("nothing selected")
        << qint64(3) << qint64(3) << 0.0 << QList<qint64> {} << QList<qint64> {};
}

void TestKeywordRenderer::selectionCoversItsBytesAndLineBreaks()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(double, left);
    QFETCH(QList<qint64>, firstRow);
    QFETCH(QList<qint64>, secondRow);

    Fixture fixture("WORDS\nmore words");
    const KeywordRenderer::View view {0, left, QSize(300, 60)};
    KeywordRenderer::Scene scene;
    scene.selectionFrom = from;
    scene.selectionTo = to;
    const QImage image = fixture.paint(view, scene);
    const int height = fixture.renderer.lineHeight();
    const QList<qint64> rows[] = {firstRow, secondRow};
    for (int row = 0; row < 2; ++row) {
        const QPair<int, int> span = Span(image, row * height + height / 2, Selected);
        if (rows[row].isEmpty()) {
            QCOMPARE(span.first, -1);
            continue;
        }
        const int64_t end = rows[row][1];
        // A selected break is a little room after the line, the width of an average byte.
        const bool lineBreak = end == fixture.document.lineEnd(row) + 1;
        const int right = lineBreak
            ? int(std::floor(fixture.xAt(end - 1, view) + fixture.layout.advances().average()))
            : fixture.xAt(end, view);
        QVERIFY2(std::abs(span.first - fixture.xAt(rows[row][0], view)) <= 1,
                 qPrintable(QStringLiteral("row %1 starts at %2").arg(row).arg(span.first)));
        QVERIFY2(std::abs(span.second + 1 - right) <= 1,
                 qPrintable(QStringLiteral("row %1 ends at %2, not %3")
                                .arg(row)
                                .arg(span.second + 1)
                                .arg(right)));
    }
}

void TestKeywordRenderer::caretShowsAtItsPlaceOnlyWhenAsked()
{
    Fixture fixture("abc\nd  ");
    const KeywordRenderer::View view {0, 0, QSize(200, 60)};
    KeywordRenderer::Scene scene;
    scene.caret = 5;
    const int height = fixture.renderer.lineHeight();
    const QRect caret = fixture.renderer.caretRect(5, view, scene);
    QCOMPARE(caret, QRect(fixture.xAt(5, view), height, 1, height));

    // Text being composed pushes the caret of its position, and only that one, right.
    scene.preedit = QStringLiteral("xy");
    scene.preeditCursor = 1;
    QVERIFY(fixture.renderer.caretRect(5, view, scene).x() > caret.x());
    QCOMPARE(fixture.renderer.caretRect(6, view, scene).x(), fixture.xAt(6, view));
    scene.preedit.clear();

    // On the second row, after the blanks: ink in the caret's column only when it shows, or
    // where a dragged selection would land.
    const auto inked = [&](const KeywordRenderer::Scene &shown, int x) {
        const QImage image = fixture.paint(view, shown);
        for (int y = height; y < 2 * height; ++y) {
            if (image.pixelColor(x, y) == Ink)
                return true;
        }
        return false;
    };
    scene.caret = 7;
    const int start = fixture.xAt(7, view);
    QVERIFY(!inked(scene, start));
    scene.caretShown = true;
    QVERIFY(inked(scene, start));
    scene.caretShown = false;
    scene.dropAt = 7;
    QVERIFY(inked(scene, start));
}

QTEST_MAIN(TestKeywordRenderer)
#include "test_KeywordRenderer.moc"
