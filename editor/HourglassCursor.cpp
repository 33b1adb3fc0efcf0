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

HourglassCursor::HourglassCursor()
{
    SetApplicationCursor(Qt::WaitCursor);
}

HourglassCursor::~HourglassCursor()
{
    SetApplicationCursor(Qt::ArrowCursor);
}
