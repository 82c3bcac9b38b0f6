/*
 * Gives each test function a fresh temporary folder, a fake environment whose executable folder is
 * that folder, and a window runtime over the environment, then destroys them in reverse order; it
 * also provides checks of Tab order and of control geometry in twips.
 */
#include "windowtestcase.h"

#include "platform/geometry.h"

#include <QTest>

void WindowTestCase::setUpWindows()
{
    m_dir = new QTemporaryDir;
    m_env = new FakeEnvironment;
    m_env->folder = m_dir->path();
    // The runtime is built over *m_env, so it is created last here and deleted first in
    // tearDownWindows.
    m_runtime = new platform::WindowRuntime(*m_env);
}

void WindowTestCase::tearDownWindows()
{
    // The windows go before the environment they were made with.
    delete m_runtime;
    m_runtime = nullptr;
    delete m_env;
    m_env = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

QStringList tabOrder(QWidget *first)
{
    QStringList order;
    QWidget *next = first;
    // A do-while examines first itself; the walk ends when the chain wraps back to first or runs
    // out.
    do {
        if ((next->focusPolicy() & Qt::TabFocus) && next->window() == first->window() &&
            next->isVisibleTo(first->window()))
            order << next->objectName();
        next = next->nextInFocusChain();
    } while (next && next != first);
    return order;
}

void compareTwipsGeometry(const QWidget *window, const QString &name, const QString &parentName,
                          const QRect &twips)
{
    const auto *control = window->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(),
             platform::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), window));
}
