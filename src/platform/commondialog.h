#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace platform {

class Environment;

// The main window's invisible common dialog: one object that remembers its settings and its
// colour for the whole run, and shows the file-open or the colour dialog on request.
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    CommonDialog(Environment &env, QObject *parent);

    QString initialFolder;
    QString filter; // Qt form: "日記ファイル(*.ntd)"
    QString fileName;
    QColor color = Qt::black;

    // Each returns false when the user cancels; nothing it holds changes then.
    bool showOpen();
    bool showColor();

private:
    Environment &m_env;
};

} // namespace platform
