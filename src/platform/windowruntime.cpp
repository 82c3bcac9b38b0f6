/*
 * Tracks loaded windows, one QPointer per class keyed by its meta-object: adopt records a window,
 * forget removes it along with any already-destroyed entries, and present shows the window and
 * brings it to the front.
 */
#include "platform/windowruntime.h"

namespace platform {

WindowRuntime::~WindowRuntime()
{
    // Windows still loaded when the runtime goes (tests) go with it.
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

void WindowRuntime::unload(QWidget *window)
{
    if (window)
        window->close();
}

void WindowRuntime::forget(QWidget *window)
{
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // Null QPointers are pruned as well, so entries for windows destroyed without a forget
        // call do not linger.
        if (it.value() == window || it.value().isNull())
            it = m_windows.erase(it);
        else
            ++it;
    }
}

void WindowRuntime::adopt(QWidget *window, const QMetaObject *type)
{
    window->setObjectName(QString::fromLatin1(type->className()));
    m_windows.insert(type, window);
}

void WindowRuntime::present(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace platform
