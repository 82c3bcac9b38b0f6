#pragma once

#include "platform/environment.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace platform {

// One instance per window class, created on first use and reached by its class from anywhere.
// Loading constructs the window and runs its Form_Load; unloading (closing it) discards the
// instance, so the next use loads afresh.
class WindowRuntime
{
public:
    explicit WindowRuntime(Environment &env) : m_env(env) {}
    WindowRuntime(const WindowRuntime &) = delete;
    WindowRuntime &operator=(const WindowRuntime &) = delete;
    ~WindowRuntime();

    Environment &env() const { return m_env; }

    // The loaded instance, or nullptr.
    template <class W> W *find() const
    {
        return static_cast<W *>(m_windows.value(&W::staticMetaObject).data());
    }

    template <class W> W *load()
    {
        if (W *loaded = find<W>())
            return loaded;
        auto *window = new W(*this);
        adopt(window, &W::staticMetaObject);
        if constexpr (requires { window->Form_Load(); })
            window->Form_Load();
        return window;
    }

    // Loads if needed and shows without owner and without modality; a window already shown
    // only comes to the front.
    template <class W> W *showModeless()
    {
        W *window = load<W>();
        if (!m_ending)
            present(window);
        return window;
    }

    // Loads if needed and shows modally; returns once the window is closed or hidden.
    template <class W> void showModal()
    {
        QPointer<QWidget> window = load<W>();
        if (window && !m_ending)
            m_env.runModal(window);
    }

    // Closes the window, which unloads it.
    static void unload(QWidget *window);

    // Ends the program through the environment; from then on no window handler should
    // take another step, so code that called into a window that may end checks ending().
    void endProgram()
    {
        m_ending = true;
        m_env.endProgram();
    }
    bool ending() const { return m_ending; }

    // Called by a window as it is closed for good.
    void forget(QWidget *window);

private:
    void adopt(QWidget *window, const QMetaObject *type);
    static void present(QWidget *window);

    Environment &m_env;
    QHash<const QMetaObject *, QPointer<QWidget>> m_windows;
    bool m_ending = false;
};

} // namespace platform
