#include "diary/frmNikki.h"

#include "diary/monthcheck.h"
#include "diary/recovery.h"
#include "platform/appfolder.h"
#include "platform/commondialog.h"
#include "platform/designer.h"
#include "platform/endsignals.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/guard.h"
#include "platform/richtextbox.h"
#include "shell/lockmessage.h"
#include "shell/passwordgate.h"
#include "shell/secondstart.h"
#include "storage/startup.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Told once: the kept files have names of their own and are not found again.
QString keptSideFilesMessage(const storage::KeptSideFiles &kept)
{
    QString text =
        u"前回の保存が途中で終わったファイルがありますが、その後ほかで変更されていたため、"
        u"手を加えずにそのままにしました。\n途中の記録は別の名前で残してあります。"
        u"次のファイルを確かめてください。\n"_s;
    for (const storage::KeptSideFile &side : kept)
        text += u"\n"_s + side.file + u"\n（記録："_s + side.keptAs + u"）"_s;
    return text;
}

constexpr int kInnerWidth = 8970;
constexpr int kInnerHeight = 7125;
constexpr int kStatusBarHeight = 255;
constexpr int kBelowEditor = 300; // room for the status bar under the editor

QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction *addSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

QMenu *addMenu(QMenuBar *bar, const char *name, const QString &caption)
{
    QMenu *menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

// The icon (decoded from its pictures) and the outer size (which lays the menu bar out) matter
// only once the window is shown.
void decorateForShowing(QMainWindow *window)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/nikki-16.png"));
    icon.addFile(QStringLiteral(":/icons/nikki-32.png"));
    window->setWindowIcon(icon);
    const QSize inner = platform::twipsSize(kInnerWidth, kInnerHeight, window);
    window->resize(inner.width(),
                   inner.height() + window->menuBar()->heightForWidth(inner.width()));
}

} // namespace

int frmNikki::recoveryPauseMs = 1500;
int frmNikki::recoveryMaxDelayMs = 3000;
int frmNikki::recoveryRetryMs = 5000;
qint64 frmNikki::largeMonthBytes = diary::kLargeMonthBytes;

frmNikki::frmNikki(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowTitle(QStringLiteral("日記"));

    m_inner = new QWidget(this);
    m_inner->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(m_inner);

    RichTextBox1 = new platform::RichTextBox(m_inner);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->moveTwips(600, 120, 8175, 6495);
    QFont editorFont(platform::kGothic);
    editorFont.setPointSizeF(12);
    editorFont.setWeight(QFont::Normal);
    RichTextBox1->setFont(editorFont);

    StatusBar1 = new QStatusBar(m_inner);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // A permanent label: showMessage() would be cleared by hovering over the menus.
    m_statusLabel = new QLabel(StatusBar1);
    m_statusLabel->setObjectName(QStringLiteral("StatusBar1Text"));
    StatusBar1->addPermanentWidget(m_statusLabel, 1);
    StatusBar1->setGeometry(platform::twipsRect(0, 6870, kInnerWidth, kStatusBarHeight, this));

    CommonDialog1 = new platform::CommonDialog(env(), this);
    CommonDialog1->setObjectName(QStringLiteral("CommonDialog1"));

    // The menus and the date heading hold only the program's own text.
    platform::useFaceAlone(menuBar());
    platform::useFaceAlone(StatusBar1);
    buildMenus();
    wireHandlers();

    setTabOrder(RichTextBox1, StatusBar1);
    RichTextBox1->setAccessibleName(QStringLiteral("日記"));
    StatusBar1->setAccessibleName(QStringLiteral("日付"));
    menuBar()->setAccessibleName(QStringLiteral("メニュー"));
    platform::design::menuBarKey(this);
    m_inner->installEventFilter(this);

    m_session = new diary::Session(platform::MyPath(env()), this);
    m_session->setDelays(recoveryPauseMs, recoveryMaxDelayMs, recoveryRetryMs);
    m_loading.emplace(*m_session);
    connect(m_session, &diary::Session::copyDue, this,
            [this](bool urgent) { guarded([&] { writeRecoveryCopy(urgent); }); });
    connect(m_session, &diary::Session::copyFailed, this, &frmNikki::tellCopyFailed);
    m_reader = new platform::TextReader(
        RichTextBox1, [this](QString text) { m_session->storeCopy(snapshotOf(std::move(text))); },
        this);
    m_reader->setFailed([this](const QString &message) { env().message(message); });
    connect(RichTextBox1, &platform::RichTextBox::textChanged, m_session, &diary::Session::edited);
    // The desktop's logout asks for unsaved work before it ends the program.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this] { guarded([this] { flushRecoveryCopy(); }); });
}

// Destroyed without the program's normal end (a crash, as far as the copy is concerned): the
// copy on disk stays for the next start.
frmNikki::~frmNikki() = default;

void frmNikki::buildMenus()
{
    QMenuBar *bar = menuBar();
    // Commands sit on the menu bar itself; a desktop's global menu would export only the
    // drop-downs and lose them.
    bar->setNativeMenuBar(false);
    bar->setObjectName(QStringLiteral("menuBar"));

    mnuFail = addMenu(bar, "mnuFail", QStringLiteral("ファイル"));
    mnuOpen = addItem(mnuFail, "mnuOpen", QStringLiteral("今月の日記を表示"));
    mnuOtheropen = addItem(mnuFail, "mnuOtheropen", QStringLiteral("他の月の日記を表示"));
    Sep4 = addSeparator(mnuFail, "Sep4");
    mnuReSave = addItem(mnuFail, "mnuReSave", QStringLiteral("日記を上書き保存"));
    mnuSep2 = addSeparator(mnuFail, "mnuSep2");
    mnuClose = addItem(mnuFail, "mnuClose", QStringLiteral("初期画面に戻る"));
    mnuSep1 = addSeparator(mnuFail, "mnuSep1");
    mnuEnd = addItem(mnuFail, "mnuEnd", QStringLiteral("終了"));

    // Two commands sit on the menu bar itself, without a drop-down.
    mnuDaialy = bar->addAction(QStringLiteral("日記を書く"));
    mnuDaialy->setObjectName(QStringLiteral("mnuDaialy"));
    mnuFailSave = bar->addAction(QStringLiteral("日記を保存"));
    mnuFailSave->setObjectName(QStringLiteral("mnuFailSave"));

    mnuKarend = addMenu(bar, "mnuKarend", QStringLiteral("カレンダー"));
    mnuKareSel = addItem(mnuKarend, "mnuKareSel", QStringLiteral("カレンダーを表示"));

    mnuEdit = addMenu(bar, "mnuEdit", QStringLiteral("編集"));
    mnuCopy = addItem(mnuEdit, "mnuCopy", QStringLiteral("コピー"));
    mnuCut = addItem(mnuEdit, "mnuCut", QStringLiteral("切り取り"));
    mnuPast = addItem(mnuEdit, "mnuPast", QStringLiteral("貼り付け"));

    mnuFont = addMenu(bar, "mnuFont", QStringLiteral("フォント"));
    mnuFontChenge = addItem(mnuFont, "mnuFontChenge", QStringLiteral("フォント変更"));
    mnuColor = addItem(mnuFont, "mnuColor", QStringLiteral("カラー変更"));

    mnuBack = addMenu(bar, "mnuBack", QStringLiteral("背景色"));
    mnuWhite = addItem(mnuBack, "mnuWhite", QStringLiteral("白"));
    mnuSilver = addItem(mnuBack, "mnuSilver", QStringLiteral("灰色"));
    mnuYellow = addItem(mnuBack, "mnuYellow", QStringLiteral("黄色"));
    mnuBrown = addItem(mnuBack, "mnuBrown", QStringLiteral("茶色"));

    mnuHelp = addMenu(bar, "mnuHelp", QStringLiteral("ヘルプ"));
    mnuHowto = addItem(mnuHelp, "mnuHowto", QStringLiteral("使い方"));
    mnuSep3 = addSeparator(mnuHelp, "mnuSep3");
    mnuVersion = addItem(mnuHelp, "mnuVersion", QStringLiteral("バージョン情報"));
}

void frmNikki::wireHandlers()
{
    // Every command that reads or replaces the editor's text or selection first makes text
    // still being composed in the input method ordinary text: what the user sees is what a
    // command works on.
    // An exception escaping a handler becomes a message; the editor and the files stay as
    // the handler found them.
    const auto wire = [this](QAction *item, void (frmNikki::*handler)(), bool text) {
        connect(item, &QAction::triggered, this, [this, handler, text] {
            guarded([&] {
                if (text)
                    RichTextBox1->commitComposition();
                (this->*handler)();
            });
        });
    };
    const auto onText = [&](QAction *item, void (frmNikki::*handler)()) {
        wire(item, handler, true);
    };
    const auto onOther = [&](QAction *item, void (frmNikki::*handler)()) {
        wire(item, handler, false);
    };
    onText(mnuOpen, &frmNikki::mnuOpen_Click);
    onText(mnuOtheropen, &frmNikki::mnuOtheropen_Click);
    onText(mnuReSave, &frmNikki::mnuReSave_Click);
    onText(mnuClose, &frmNikki::mnuClose_Click);
    onText(mnuEnd, &frmNikki::mnuEnd_Click);
    onText(mnuDaialy, &frmNikki::mnuDaialy_Click);
    onText(mnuFailSave, &frmNikki::mnuFailSave_Click);
    onText(mnuCopy, &frmNikki::mnuCopy_Click);
    onText(mnuCut, &frmNikki::mnuCut_Click);
    onText(mnuPast, &frmNikki::mnuPast_Click);
    onText(mnuFontChenge, &frmNikki::mnuFontChenge_Click);
    onText(mnuColor, &frmNikki::mnuColor_Click);
    onOther(mnuKareSel, &frmNikki::mnuKareSel_Click);
    onOther(mnuWhite, &frmNikki::mnuWhite_Click);
    onOther(mnuSilver, &frmNikki::mnuSilver_Click);
    onOther(mnuYellow, &frmNikki::mnuYellow_Click);
    onOther(mnuBrown, &frmNikki::mnuBrown_Click);
    onOther(mnuHowto, &frmNikki::mnuHowto_Click);
    onOther(mnuVersion, &frmNikki::mnuVersion_Click);
}

void frmNikki::guarded(const std::function<void()> &handler)
{
    if (const std::optional<QString> message = platform::runGuarded(handler))
        env().message(*message);
}

QString frmNikki::statusText() const
{
    return m_statusLabel->text();
}

void frmNikki::Form_Load()
{
    // Each step stands on its own: none of them depends on an earlier one succeeding.
    mnuReSave->setEnabled(false);
    // The status bar shows the date as start-up began, even when the password window is
    // answered after midnight. Its label gets the text after the gate: a hidden status bar
    // still measures its text at once, and the first window a user sees should not wait.
    const QString startupHeading = platform::dateHeading(env().today());
    // Before any password window: a second start on this folder only brings the running
    // diary forward. The lock is a kernel lock on open files, so taking it costs no wait
    // for the disk.
    lockFolder();
    if (runtime().ending())
        return;
    m_storedPasswordLine = shell::readStoredPasswordLine(platform::MyPath(env()));
    shell::runPasswordGate(runtime(), m_storedPasswordLine);
    if (runtime().ending())
        return; // cancelled at the gate
    if (m_folderLock->state() == storage::FolderLock::State::Held) {
        // No other Velmora writes here now: what a killed one left half done can go.
        // After the gate, so that the first window a user sees does not wait for it.
        const storage::KeptSideFiles kept = storage::repairFolder(platform::MyPath(env()));
        if (!kept.isEmpty())
            env().message(keptSideFilesMessage(kept));
    }
    m_statusLabel->setText(startupHeading);
    mnuDaialy->setEnabled(false);
    m_dateHeading = platform::dateHeading(env().today());
    RichTextBox1->setText(m_dateHeading + QStringLiteral("\r\n"));
    RichTextBox1->setCaretPosition(int(RichTextBox1->textLength()));
    // The copy the last run left stays until it has been restored.
    m_session->begin(m_dateHeading + QStringLiteral("\r\n"));
    // Only behind the gate: the copy holds the diary's text.
    restoreUnsavedText();
    m_endSignals = new platform::EndSignals(this);
    connect(m_endSignals, &platform::EndSignals::endRequested, this,
            [this] { guarded([this] { endOnRequest(); }); });
    m_loading.reset();
    // After the gate: the first window a user sees does not wait for the main window's looks.
    decorateForShowing(this);
}

void frmNikki::lockFolder()
{
    // Two diaries on one folder would write over each other's saves; a folder where no lock
    // can be made still opens, and its saves fail as they always would.
    const QString folder = platform::MyPath(env());
    m_folderLock = std::make_unique<storage::FolderLock>(folder);
    if (m_folderLock->state() == storage::FolderLock::State::HeldByOther) {
        shell::askRunningToShow(folder);
        env().message(u"この日記のフォルダーでは Velmora がすでに起動しています。\n"
                      u"開いている日記のウィンドウをお使いください。"_s);
        runtime().endProgram();
        return;
    }
    if (m_folderLock->problem() != storage::FolderLock::Problem::None)
        env().message(shell::lockProblemMessage(m_folderLock->problem()));
    if (m_folderLock->state() == storage::FolderLock::State::Held) {
        m_instanceServer = std::make_unique<shell::InstanceServer>();
        connect(m_instanceServer.get(), &shell::InstanceServer::showRequested, this,
                &frmNikki::bringForward);
        // Without it a second start is still refused, only not shown.
        m_instanceServer->listen(folder);
    }
}

void frmNikki::releaseFolder()
{
    // The folder is free for the next start at once, and that start can answer the one after.
    m_instanceServer.reset();
    m_folderLock.reset();
}

void frmNikki::bringForward()
{
    // While the password window is up, it is the one to answer.
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = this;
    if (!front->isVisible())
        return;
    if (front->isMinimized())
        front->showNormal();
    front->raise();
    front->activateWindow();
}

bool frmNikki::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_inner && event->type() == QEvent::Resize) {
        dockStatusBar();
        Form_Resize();
    }
    return Form::eventFilter(watched, event);
}

void frmNikki::dockStatusBar()
{
    const int height = platform::twipsToPixels(kStatusBarHeight, this);
    StatusBar1->setGeometry(0, m_inner->height() - height, m_inner->width(), height);
}

void frmNikki::Form_Resize()
{
    const int width = platform::pixelsToTwips(m_inner->width(), this);
    const int height = platform::pixelsToTwips(m_inner->height(), this);
    // A minimised window reports almost no height: the editor shrinks to nothing and comes
    // back with the next resize.
    RichTextBox1->moveTwips(0, 0, width, qMax(0, height - kBelowEditor));
}

void frmNikki::queryUnload(QCloseEvent *event)
{
    // The close box bypasses the menu's wiring; the copy written at the end must hold what
    // is being composed too. Should that fail, the window stays with the text in it.
    bool ended = false;
    guarded([&] {
        RichTextBox1->commitComposition();
        Form_Unload();
        ended = true;
    });
    if (!ended)
        event->ignore();
}

void frmNikki::Form_Unload()
{
    // No question, as ever; but what was typed is on disk before the program goes.
    flushRecoveryCopy();
    releaseFolder();
    runtime().endProgram();
}

void frmNikki::endOnRequest()
{
    if (runtime().ending())
        return;
    Form_Unload();
}

void frmNikki::mnuEnd_Click()
{
    flushRecoveryCopy();
    releaseFolder();
    runtime().endProgram();
}
