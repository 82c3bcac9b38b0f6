#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <cstddef>

// Byte literals with embedded NULs and high bytes, exactly as written.
template <std::size_t N> QByteArray bytes(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}

// The bytes of a file, or a null array when there is no file to read.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Writes a fixture file byte for byte, failing the test when it cannot; a null array stands
// for "no file" and writes nothing.
inline void writeFixture(const QString &path, const QByteArray &content)
{
    if (content.isNull())
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Marks "no file" in expectations, so that a comparison prints well.
inline const QByteArray kNoFile = QByteArrayLiteral("<none>");

// The bytes of a file; kNoFile when there is none, "<unreadable>" when it cannot be read.
inline QByteArray fileState(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return kNoFile;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}
