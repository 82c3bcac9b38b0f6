#include "platform/qtenvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// Ends a modal run when its window is hidden or closed for good.
class ModalWatcher : public QObject
{
public:
    ModalWatcher(QWidget *window, QEventLoop *loop) : m_loop(loop)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Minimising hides a window too, but it stays open and modal: only a window that is
        // no longer visible ends the run.
        if (event->type() == QEvent::Hide && !static_cast<QWidget *>(watched)->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

// The widget the user last typed into. A command chosen from the menu bar with the keyboard
// runs while the menu bar holds the focus, so the focus widget at that moment is no guide.
QPointer<QWidget> &typingWidget()
{
    static QPointer<QWidget> widget;
    return widget;
}

void trackTypingWidget()
{
    static bool tracking = false;
    if (tracking || !qApp)
        return;
    tracking = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        if (now && !qobject_cast<QMenuBar *>(now) && !qobject_cast<QMenu *>(now))
            typingWidget() = now;
    });
}

// A modal dialog takes the keyboard; when it closes, the user goes on typing where they were.
// Without this, a desktop with no window manager leaves the focus on the root window, and a
// command chosen from the menu bar by keyboard leaves it on the menu bar.
class FocusKeeper
{
public:
    FocusKeeper() : m_widget(typingWidget()) {}
    ~FocusKeeper()
    {
        if (!m_widget || !m_widget->isVisible())
            return;
        m_widget->window()->activateWindow();
        m_widget->setFocus(Qt::ActiveWindowFocusReason);
    }
    FocusKeeper(const FocusKeeper &) = delete;
    FocusKeeper &operator=(const FocusKeeper &) = delete;

private:
    QPointer<QWidget> m_widget;
};

// Once the program ends, no window takes another click, key or close: the event loop still
// runs its last turn, but no handler of a window may.
class InputBlocker : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close:
        case QEvent::InputMethod:
        case QEvent::Wheel:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

// One "Name: value kB" line of a /proc file, in bytes.
std::optional<qint64> procField(const char *file, QByteArrayView name)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = proc.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        bool ok = false;
        const qint64 kB = line.mid(name.size() + 1).replace("kB", "").trimmed().toLongLong(&ok);
        if (ok)
            return kB * 1024;
    }
    return std::nullopt;
}

} // namespace

QtEnvironment::QtEnvironment(const QString &executableFolder) : m_executableFolder(executableFolder)
{
    trackTypingWidget();
}

QDate QtEnvironment::today() const
{
    return QDate::currentDate();
}

QString QtEnvironment::executableFolder() const
{
    // Not QCoreApplication::applicationDirPath(): it comes back empty for a folder whose
    // name is not UTF-8, and an empty folder would address every file from "/".
    return m_executableFolder;
}

void QtEnvironment::message(const QString &text)
{
    // No title of its own: QMessageBox then shows the application's name, "Velmora".
    FocusKeeper focus;
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.exec();
}

void QtEnvironment::beep()
{
    QApplication::beep();
}

bool QtEnvironment::question(const QString &text)
{
    FocusKeeper focus;
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton);
    QPushButton *yes = box.addButton(QStringLiteral("はい"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("いいえ"), QMessageBox::NoRole);
    // Enter or Escape without a look gives the answer that changes nothing.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<qint64> QtEnvironment::availableMemory() const
{
    std::optional<qint64> available = procField("/proc/meminfo", "MemAvailable");
    if (available) {
        if (const std::optional<qint64> swap = procField("/proc/meminfo", "SwapFree"))
            *available += *swap;
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        if (const std::optional<qint64> used = procField("/proc/self/status", "VmSize")) {
            const qint64 left = qMax<qint64>(0, qint64(limit.rlim_cur) - *used);
            available = available ? qMin(*available, left) : left;
        }
    }
    return available;
}

std::optional<QString> QtEnvironment::openFile(const QString &startFolder, const QString &filter)
{
    FocusKeeper focus;
    // Qt's own dialog under every platform theme: the desktop's (GTK's under the gtk3 theme)
    // records the diary's file names in its recent files and writes its settings to dconf,
    // outside the diary's folder.
    const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), startFolder, filter,
                                                        nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QColor> QtEnvironment::chooseColor(const QColor &initial)
{
    FocusKeeper focus;
    // The desktop's colour chooser keeps its custom colours in dconf.
    const QColor chosen =
        QColorDialog::getColor(initial, nullptr, QString(), QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

QStringList QtEnvironment::screenFonts() const
{
    // Qt's own list is sorted and names a family once per foundry ("C059 [urw]"); fontconfig
    // gives each font file in its own order, with every name of its family.
    const QStringList known = QFontDatabase::families();
    const QSet<QString> knownSet(known.begin(), known.end());
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    QStringList families;
    QSet<QString> listed;
    for (int i = 0; set && i < set->nfont; ++i) {
        // The first of its names that Qt knows the family by, so that choosing it finds it.
        QString family;
        FcChar8 *value = nullptr;
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &value) == FcResultMatch;
             ++n) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(value));
            if (n == 0 || knownSet.contains(name))
                family = name;
            if (knownSet.contains(name))
                break;
        }
        if (!family.isEmpty() && !listed.contains(family)) {
            listed.insert(family);
            families << family;
        }
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return families;
}

std::optional<QString> QtEnvironment::clipboardText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    return clipboard->text();
}

bool QtEnvironment::setClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    // Other programs on this desktop break lines with LF alone.
    QString platformText = text;
    platformText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    clipboard->setText(platformText);
    return true;
}

void QtEnvironment::runModal(QWidget *window)
{
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    ModalWatcher watcher(window, &loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    if (guard && guard->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (guard)
        guard->removeEventFilter(&watcher);
}

void QtEnvironment::endProgram()
{
    // At once for the user: every window goes and takes no more input. Qt still leaves
    // through its event loops and QApplication's destructor, which hands copied text to the
    // desktop's clipboard manager. Every running loop is told to end now (a modal window's
    // too); the queued exit also ends a main loop that has not started yet.
    static InputBlocker blocker;
    qApp->installEventFilter(&blocker);
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace platform
