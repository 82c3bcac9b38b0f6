#include "windowtestcase.h"

void WindowTestCase::setUpWindows()
{
    m_dir = new QTemporaryDir;
    m_env = new FakeEnvironment;
    m_env->folder = m_dir->path();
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
