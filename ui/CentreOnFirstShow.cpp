/*
 * Centres the window once; the first call uses up the chance even without a screen.
 */
#include "ui/CentreOnFirstShow.h"

#include <QScreen>
#include <QWidget>

void CentreOnFirstShow::shown(QWidget *window)
{
    if (m_done)
        return;
    m_done = true;
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
