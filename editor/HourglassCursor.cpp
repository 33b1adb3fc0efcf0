#include "editor/HourglassCursor.h"

#include <QCursor>
#include <QGuiApplication>

void SetApplicationCursor(Qt::CursorShape shape)
{
    // The window works with one pointer shape for the whole application, not a stack of them.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (shape != Qt::ArrowCursor)
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

namespace {

// Guards alive now: an inner one (the wait for the clipboard inside Paste) leaves the
// hourglass to the outer one.
int Depth = 0;

} // namespace

HourglassCursor::HourglassCursor()
{
    ++Depth;
    SetApplicationCursor(Qt::WaitCursor);
}

HourglassCursor::~HourglassCursor()
{
    if (--Depth == 0)
        SetApplicationCursor(Qt::ArrowCursor);
}
