#pragma once

#include "platform/windowruntime.h"

#include <QCloseEvent>

namespace platform {

// Base of every Velmora window: it belongs to the window runtime, and closing it unloads it
// (the instance is deleted and forgotten, so the next use loads it afresh).
template <class Base> class Form : public Base
{
public:
    explicit Form(WindowRuntime &runtime) : m_runtime(runtime)
    {
        this->setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    WindowRuntime &runtime() const { return m_runtime; }
    Environment &env() const { return m_runtime.env(); }

    // Runs as the window is being closed, by its own command or from its frame. Ignoring the
    // event keeps the window loaded.
    virtual void queryUnload(QCloseEvent *) {}

    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        queryUnload(event);
        if (event->isAccepted())
            m_runtime.forget(this);
    }

private:
    WindowRuntime &m_runtime;
};

} // namespace platform
