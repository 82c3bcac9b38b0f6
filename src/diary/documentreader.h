#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <functional>

class QTextDocument;

namespace platform {
class RichTextBox;
}

namespace diary {

// Reads the diary editor's document as RichTextBox::text() gives it (CR LF between lines, a
// lone LF as LF, a long line cut into several blocks as one line), a few milliseconds per
// event-loop turn, so that a copy of a long text never stops the window. An edit meanwhile
// abandons the read: the copy it was for is out of date anyway.
class DocumentReader : public QObject
{
    Q_OBJECT

public:
    DocumentReader(const platform::RichTextBox *editor, std::function<void(QString)> done,
                   QObject *parent = nullptr);

    // Starts afresh; a read in progress is dropped.
    void start();
    void cancel();
    bool running() const { return m_running; }

    // Told the message when a read fails (memory runs out); the read is then abandoned.
    void setFailed(std::function<void(const QString &)> failed) { m_failed = std::move(failed); }

    // The same text at once, for small documents and for tests.
    static QString readAll(const platform::RichTextBox *editor);

private:
    void step();
    void stepGuarded();

    QPointer<const platform::RichTextBox> m_editor;
    QPointer<QTextDocument> m_document;
    std::function<void(QString)> m_done;
    std::function<void(const QString &)> m_failed;
    QString m_text;
    QTextBlock m_block;
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace diary
