#pragma once

#include <Qt>

// Sets the one application-wide pointer shape; Qt::ArrowCursor is the default pointer.
void SetApplicationCursor(Qt::CursorShape shape);

// Shows the hourglass pointer while it lives and restores the default pointer on every path,
// once the outermost of nested guards is gone.
class HourglassCursor
{
public:
    HourglassCursor();
    ~HourglassCursor();
    HourglassCursor(const HourglassCursor &) = delete;
    HourglassCursor &operator=(const HourglassCursor &) = delete;
};
