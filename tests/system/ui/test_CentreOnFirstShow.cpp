/*
 * Shows one window twice, its show event passing through the same centring member, and checks that
 * the first show lands mid-screen and the second stays where the window was moved.
 */
#include "ui/CentreOnFirstShow.h"

#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// A window that centres itself as the program's windows do.
class Window : public QWidget
{
protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_centring.shown(this);
    }

private:
    CentreOnFirstShow m_centring;
};

} // namespace

class TestCentreOnFirstShow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centresTheFirstShowOnlyAndKeepsWhereTheUserMovedIt()
    {
        Window window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->availableGeometry();
        QCOMPARE(window.geometry().center(), screen.center());

        // Without hiding, the later show() would send no second show event.
        window.hide();
        const QPoint moved = screen.topLeft() + QPoint(20, 30);
        window.move(moved);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // move() and pos() both include any window frame, unlike geometry(), so the points compare
        // directly.
        QCOMPARE(window.pos(), moved);
    }
};

QTEST_MAIN(TestCentreOnFirstShow)
#include "test_CentreOnFirstShow.moc"
