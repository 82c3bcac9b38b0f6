/*
 * Times how long a typed key takes to appear on screen, for Velmora and for a bare QPlainTextEdit
 * floor, each running in its own child process on a real X server. The parent runs this same
 * program again through LiveChild with the xcb platform and the given DISPLAY. It reads the
 * "window <id>" line that runTypingChild prints once its window is painted. It then uses XClient
 * to watch both windows with X Damage and to press a key through XTest. XClient::setUp must
 * succeed before watch, focus or type are used, and settle drains and re-arms damage between keys,
 * so one key's repaint is not counted for the next.
 */
#include "typing.h"

#include "benchenvironment.h"
#include "children.h"
#include "diary/frmNikki.h"
#include "floors.h"
#include "harness.h"
#include "platform/richtextbox.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// Horizontal positions of the two child windows: Velmora's at the left edge, the floor's 640
// pixels further right.
constexpr int kVelmoraX = 0;
constexpr int kFloorX = 640;

// "start" goes to the first position and "middle" to half the character count, so a 1001-character
// document gets position 500. Any other word, "end" included, goes to the end.
void placeCaret(QPlainTextEdit *edit, const QString &caret)
{
    QTextCursor cursor = edit->textCursor();
    if (caret == u"start"_s)
        cursor.movePosition(QTextCursor::Start);
    else if (caret == u"middle"_s)
        cursor.setPosition(edit->document()->characterCount() / 2);
    else
        cursor.movePosition(QTextCursor::End);
    // ensureCursorVisible scrolls the caret's line into view, where each typed key is drawn.
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

// The window is activated and painted before the id is printed, so by the time the parent reads
// the line, the window is already on the server.
void announce(QWidget *window)
{
    window->activateWindow();
    paintNow(window);
    std::printf("window %llu\n", static_cast<unsigned long long>(window->winId()));
    // stdout is the parent's pipe, so without the flush the line could wait in the buffer and the
    // parent would time out.
    std::fflush(stdout);
}

// A child this process started and still talks to.
class LiveChild
{
public:
    // The child is killed and then reaped, with waitpid retried when a signal interrupts it, so it
    // does not stay behind as a zombie; the pipe's read end is closed afterwards.
    ~LiveChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Spawns this executable again through /proc/self/exe with its stdout on a pipe, keeping the
    // read end in m_out; returns false when the pipe or the spawn fails.
    bool start(const QStringList &args, const QByteArray &display)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // argv[0] comes first; the QByteArrays in argStore and envStore own the strings that argv
        // and envp point into, so they must outlive posix_spawn.
        QList<QByteArray> argStore{QByteArrayLiteral("velmora_bench")};
        for (const QString &arg : args)
            argStore << arg.toLocal8Bit();
        std::vector<char *> argv;
        for (QByteArray &arg : argStore)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        QList<QByteArray> envStore;
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            // The inherited DISPLAY and QT_QPA_PLATFORM are dropped, so the child does not get the
            // offscreen platform that main set for the parent.
            if (!entry.startsWith("DISPLAY=") && !entry.startsWith("QT_QPA_PLATFORM="))
                envStore << entry;
        }
        // The child opens the X server named by `display` through the xcb platform.
        envStore << "DISPLAY=" + display << "QT_QPA_PLATFORM=xcb";
        std::vector<char *> envp;
        for (QByteArray &entry : envStore)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe was made with O_CLOEXEC, so only this dup2 copy reaches the child, as its
        // stdout.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const int spawned =
            posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
        // With no child, m_pid stays -1 so the destructor does not kill or wait; m_out is still
        // closed there.
        if (spawned != 0)
            m_pid = -1;
        return spawned == 0;
    }

    // The window id the child announces, 0 when it does not within `timeoutMs`.
    xcb_window_t window(int timeoutMs)
    {
        // Holds everything read so far; lines are searched again after each read.
        QByteArray output;
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1'000'000;
        for (;;) {
            // Other lines (the start-up milestones) come first.
            for (const QByteArray &line : output.split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                // A line counts only if a newline follows it in the output, so a partly read id
                // such as "window 41" is not taken before its remaining digits arrive.
                if (parts.size() == 2 && parts[0] == "window" && output.contains(line + '\n'))
                    return xcb_window_t(parts[1].toULongLong());
            }
            // The remaining time is truncated to whole ms, so under 1 ms left counts as expired.
            const qint64 left = (deadline - monotonicNs()) / 1'000'000;
            if (left <= 0)
                return 0;
            pollfd p{m_out, POLLIN, 0};
            // A poll timeout or interruption only loops back, where the deadline is checked again.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            // A read of 0 means the child closed its stdout, for example by exiting, without
            // announcing a window.
            if (got <= 0)
                return 0;
            output.append(buffer, got);
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// One connection to the X server, used to find a key for "a", watch windows through DAMAGE and
// inject keys through XTest. The damage objects it creates are destroyed with it.
class XClient
{
public:
    // A failed connection is not detected here; setUp reports it.
    explicit XClient(const QByteArray &display) : m_c(xcb_connect(display.constData(), nullptr)) {}
    ~XClient()
    {
        for (const xcb_damage_damage_t d : m_damages)
            xcb_damage_destroy(m_c, d);
        xcb_disconnect(m_c);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    // Returns an empty string on success, otherwise the reason the measurement cannot run.
    QString setUp()
    {
        if (xcb_connection_has_error(m_c))
            return u"cannot connect to the X server"_s;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        const xcb_query_extension_reply_t *test = xcb_get_extension_data(m_c, &xcb_test_id);
        if (!damage || !damage->present || !test || !test->present)
            return u"the X server lacks DAMAGE or XTEST"_s;
        // DAMAGE events are numbered from the extension's first event code; waitForDamage compares
        // against this code.
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        // The version handshake is sent before any other DAMAGE request; its reply is freed
        // unread.
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        // The key that types "a".
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        // Covers every keycode the server has, from min_keycode to max_keycode inclusive.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)), nullptr);
        if (!map)
            return u"no keyboard mapping"_s;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        // The keysyms are laid out keysyms_per_keycode to a keycode, so dividing the index gives
        // the keycode offset: with 7 per keycode, index 266 is offset 38. The first match wins,
        // and m_key stays 0 if none matches.
        for (int i = 0; i < count * map->keysyms_per_keycode && !m_key; ++i)
            if (syms[i] == 'a')
                m_key = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        free(map);
        return m_key ? QString() : u"no key types \"a\""_s;
    }

    xcb_damage_damage_t watch(xcb_window_t window)
    {
        const xcb_damage_damage_t damage = xcb_generate_id(m_c);
        // NON_EMPTY reports once, when the window's damage region goes from empty to not empty. No
        // further report comes until the region is subtracted, which settle does.
        xcb_damage_create(m_c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        m_damages.push_back(damage);
        return damage;
    }

    void focus(xcb_window_t window)
    {
        // Input focus goes to the window so that XTest keys land there; if the window goes away,
        // focus reverts to the pointer root.
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

    // Lets `ms` pass, dropping every report meanwhile, then clears the damage seen so far.
    void settle(int ms)
    {
        const qint64 until = monotonicNs() + qint64(ms) * 1'000'000;
        // With no damage wanted, waitForDamage only drops events until the time is up; the +1
        // keeps its timeout positive.
        while (monotonicNs() < until)
            waitForDamage(0, int((until - monotonicNs()) / 1'000'000) + 1);
        // Subtracting with XCB_NONE empties each region, so the next repaint produces a fresh
        // report.
        for (const xcb_damage_damage_t d : m_damages)
            xcb_damage_subtract(m_c, d, XCB_NONE, XCB_NONE);
        xcb_flush(m_c);
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
            free(e);
    }

    // Presses and releases the key; the ms until `damage` is reported, or a negative figure.
    double type(xcb_damage_damage_t damage)
    {
        // Timing starts before the fake press, so the figure includes the trip through the server
        // to the client and back as damage.
        const qint64 start = monotonicNs();
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, m_key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, m_key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
        // A repaint that is not reported within 10 s gives -1, which measureTyping treats as a
        // failure.
        if (!waitForDamage(damage, 10'000))
            return -1;
        return double(monotonicNs() - start) / 1e6;
    }

private:
    // True once `damage` (0: none wanted) is reported within `timeoutMs`.
    bool waitForDamage(xcb_damage_damage_t damage, int timeoutMs)
    {
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1'000'000;
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                // The mask clears the bit the server sets on events delivered through SendEvent.
                // Every other event is freed and dropped.
                const bool hit = damage && (e->response_type & 0x7f) == m_damageEvent &&
                                 reinterpret_cast<xcb_damage_notify_event_t *>(e)->damage == damage;
                free(e);
                if (hit)
                    return true;
            }
            const qint64 left = (deadline - monotonicNs()) / 1'000'000;
            // A broken connection ends the wait at once instead of polling until the deadline.
            if (left <= 0 || xcb_connection_has_error(m_c))
                return false;
            // poll's result is ignored: the loop drains events and checks the deadline on every
            // pass.
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

    xcb_connection_t *m_c;
    std::vector<xcb_damage_damage_t> m_damages;
    uint8_t m_damageEvent = 0;
    xcb_keycode_t m_key = 0;
};

} // namespace

int runTypingChild(const char *mode, const QString &argument, const QString &caret)
{
    // A blinking caret would repaint on its own and be taken for a key's repaint.
    QApplication::setCursorFlashTime(0);
    // Any other mode shows the floor window.
    if (std::strcmp(mode, "typing-velmora") == 0) {
        setUpLikeVelmora();
        // Set again after setUpLikeVelmora, so the flash time stays 0 whatever that setup does.
        QApplication::setCursorFlashTime(0);
        BenchEnvironment env;
        env.folder = argument;
        env.paintGate = false;
        platform::WindowRuntime runtime(env);
        frmNikki *window = runtime.showModeless<frmNikki>();
        window->move(kVelmoraX, 0);
        window->mnuOpen_Click();
        platform::RichTextBox *editor = window->RichTextBox1;
        const qsizetype length = editor->textLength();
        // Caret placement in characters: 0, half the text length, or the end.
        editor->setCaretPosition(caret == u"start"_s    ? 0
                                 : caret == u"middle"_s ? int(length / 2)
                                                        : int(length));
        window->RichTextBox1->setFocus();
        announce(window);
        // Runs until the parent kills the process.
        return QApplication::exec();
    }
    floor::Window window(u"2001年3月4日"_s);
    window.move(kFloorX, 0);
    // The floor reads the file passed as `argument`.
    window.edit->setPlainText(floor::decode(floor::readWhole(argument)));
    placeCaret(window.edit, caret);
    window.edit->setFocus();
    announce(&window);
    return QApplication::exec();
}

Typing measureTyping(const QString &display, const QStringList &velmoraArgs,
                     const QStringList &floorArgs, int keys)
{
    Typing result;
    const QByteArray name = display.toLocal8Bit();
    XClient x(name);
    if (const QString error = x.setUp(); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    LiveChild velmora, floor;
    // If only Velmora starts, the LiveChild destructors still kill and reap it on return.
    if (!velmora.start(velmoraArgs, name) || !floor.start(floorArgs, name)) {
        result.error = u"cannot start a typing child"_s;
        return result;
    }
    // The windows are waited for one after the other, up to 120 s each.
    const xcb_window_t windows[2] = {velmora.window(120'000), floor.window(120'000)};
    if (!windows[0] || !windows[1]) {
        result.error = u"a typing child showed no window"_s;
        return result;
    }
    const xcb_damage_damage_t damages[2] = {x.watch(windows[0]), x.watch(windows[1])};
    // Blocks of ten keys, the sides taking turns; every fifth round both rest 2 s, which lets
    // Velmora's recovery copy (due 1.5 s after the last key) be written before the next key.
    constexpr int kBlock = 10;
    constexpr int kGapMs = 30;
    // `typed` counts keys per side and grows by one block per round; with keys = 25, rounds 0 to 2
    // run, and round 2 types 5 keys on each side.
    for (int typed = 0, round = 0; typed < keys; typed += kBlock, ++round) {
        for (int k = 0; k < 2; ++k) {
            // The side that goes first alternates: Velmora then floor in even rounds, floor then
            // Velmora in odd ones.
            const int side = (k + round) % 2;
            x.focus(windows[side]);
            // The 2 s rest comes before the first block of rounds 4, 9, 14 and so on; the other
            // side sits idle meanwhile, so both rest.
            x.settle(round % 5 == 4 && k == 0 ? 2000 : 150);
            std::vector<double> &out = side == 0 ? result.velmora : result.floor;
            for (int i = 0; i < kBlock && typed + i < keys; ++i) {
                const double ms = x.type(damages[side]);
                // The error is returned together with the times collected so far.
                if (ms < 0) {
                    result.error = u"a key was never repainted"_s;
                    return result;
                }
                out.push_back(ms);
                // The short gap after each key drops any further repaints and re-arms the damage
                // for the next key.
                x.settle(kGapMs);
            }
        }
    }
    return result;
}

} // namespace bench
