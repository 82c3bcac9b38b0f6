/*
 * Fakes a modal loop: records and shows the window, lets onModal act, then closes it.
 */
#include "fakeenvironment.h"

void FakeEnvironment::runModal(QWidget *window)
{
    QPointer<QWidget> guard(window);
    modalWindows << window->objectName();
    window->show();
    if (onModal)
        onModal(window);
    if (guard && guard->isVisible())
        guard->close();
}
