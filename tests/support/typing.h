#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Types text into a widget key by key. QTest::keyClicks() knows ASCII only; any other
// character, Japanese included, arrives as a key that carries it as its text.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
