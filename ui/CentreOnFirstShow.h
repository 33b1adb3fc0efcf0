#pragma once

class QWidget;

// Puts a window in the middle of its screen the first time it is shown; later shows leave it
// where the user moved it. A window holds one and calls shown() from its showEvent.
class CentreOnFirstShow
{
public:
    void shown(QWidget *window);

private:
    bool m_done = false;
};
