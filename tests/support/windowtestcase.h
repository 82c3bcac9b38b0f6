#pragma once

#include "fakeenvironment.h"
#include "platform/windowruntime.h"

#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

// Base of the tests that build windows: each test function gets a fresh application folder,
// a fake environment whose executable lives there, and a window runtime over it.
class WindowTestCase : public QObject
{
    Q_OBJECT

protected:
    // From a test class's init() and cleanup().
    void setUpWindows();
    void tearDownWindows();

    QTemporaryDir *m_dir = nullptr;
    FakeEnvironment *m_env = nullptr;
    platform::WindowRuntime *m_runtime = nullptr;
};

// Checks that the control `name` of `window` lies in the container `parentName` at the
// given place in twips.
void compareTwipsGeometry(const QWidget *window, const QString &name, const QString &parentName,
                          const QRect &twips);

// The names of the controls that Tab visits, in order, starting at `first`: the focus chain
// of its window, keeping the controls that take focus by Tab and are not hidden.
QStringList tabOrder(QWidget *first);
