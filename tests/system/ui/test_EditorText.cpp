// Windows-1251 bytes to the widgets' text and back.
#include "editor/EditorText.h"

#include "text/Encoding.h"

#include <QTest>

#include <string>

class EditorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void everyByteSurvivesTheTrip();
    void decodingReusesTheStringAtTheNewLength();
    void charactersOutsideTheCodePageBecomeQuestionMarks();
};

void EditorTextTest::everyByteSurvivesTheTrip()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = DecodeEditorText(all);
    QCOMPARE(text, QString::fromStdU16String(DecodeCp1251(all)));
    std::size_t replaced = 99;
    QCOMPARE(EncodeEditorText(text, &replaced), all);
    QCOMPARE(replaced, std::size_t(0));
}

void EditorTextTest::decodingReusesTheStringAtTheNewLength()
{
    // A painter decodes every run of a row into one string: a short run after a long one
    // must not keep the long one's tail.
    QString run;
    DecodeEditorText("\xEA\xEB\xFE\xF7\xE5\xE2\xEE\xE5 \xF1\xEB\xEE\xE2\xEE", run);
    QCOMPARE(run, QStringLiteral(u"ключевое слово"));
    DecodeEditorText("\x88x", run);
    QCOMPARE(run, QStringLiteral(u"€x"));
    DecodeEditorText("", run);
    QVERIFY(run.isEmpty());
}

void EditorTextTest::charactersOutsideTheCodePageBecomeQuestionMarks()
{
    // One '?' for a character outside the basic plane, not one per surrogate.
    std::size_t replaced = 0;
    QCOMPARE(EncodeEditorText(QStringLiteral(u"a\U0001F600ж中"), &replaced),
             std::string("a?\xE6?"));
    QCOMPARE(replaced, std::size_t(2));
}

QTEST_MAIN(EditorTextTest)
#include "test_EditorText.moc"
