/*
 * Reruns the current test row as user nobody and turns the child's Qt Test log into a verdict.
 * Preconditions come first. Then the executable is copied into a temporary folder handed to
 * nobody, and runuser starts the copy with a cleared environment. Finally the merged output is
 * searched for the result line of this function and row.
 */
#include "unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set in the child's environment, so a child whose row reaches rerunUnprivileged again reports
// Impossible rather than starting another child.
constexpr char kChildMark[] = "VELMORA_TEST_UNPRIVILEGED";

UnprivilegedRun impossible(const QString &why)
{
    return {UnprivilegedRun::Result::Impossible, why};
}

} // namespace

UnprivilegedRun rerunUnprivileged()
{
    if (::geteuid() != 0)
        return impossible(u"not root, and no way to another user"_s);
    if (qEnvironmentVariableIsSet(kChildMark))
        return impossible(u"user nobody still has the rights this needs"_s);
    const QString runuser = QStandardPaths::findExecutable(
        u"runuser"_s, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s});
    if (runuser.isEmpty())
        return impossible(u"runuser is not installed (Debian: util-linux)"_s);
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return impossible(u"there is no user nobody"_s);

    // A folder of nobody's own for the copy, its home and its temporaries: the build folder
    // may lie where nobody cannot reach (under /root).
    QTemporaryDir place;
    if (!place.isValid())
        return impossible(u"no temporary folder"_s);
    const QString exe =
        place.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const QString home = place.filePath(u"home"_s);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe) || !QDir().mkdir(home))
        return impossible(u"the test could not be copied for user nobody"_s);
    // QTemporaryDir creates its folder for its owner only, so the folder itself, not only the copy
    // and home, must go to nobody.
    for (const QString &path : {place.path(), exe, home})
        if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return impossible(u"the copy could not be given to user nobody"_s);

    // env -i starts the child from an empty environment, so only the variables appended below
    // reach it.
    QStringList command = {u"-u"_s, u"nobody"_s, u"--"_s, u"env"_s, u"-i"_s};
    command << u"PATH=/usr/bin:/bin"_s << u"HOME="_s + home << u"TMPDIR="_s + home
            << QString::fromLatin1(kChildMark) + u"=1"_s;
    // What the test runs under (platform, locale, sanitizer options) goes along.
    for (const char *name : {"QT_QPA_PLATFORM", "LANG", "LC_ALL", "QT_FATAL_WARNINGS",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            command << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    // A function:tag argument makes Qt Test run just this one row in the child.
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + u':' +
                        QString::fromUtf8(QTest::currentDataTag());
    command << exe << row;

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(runuser, command);
    if (!child.waitForStarted())
        return impossible(u"runuser could not be started"_s);
    // 240000 ms is the four minutes of the message; a hung child is killed and then reaped.
    if (!child.waitForFinished(240'000)) {
        child.kill();
        child.waitForFinished();
        return {UnprivilegedRun::Result::Failed, u"the child did not finish in 4 minutes"_s};
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit)
        return {UnprivilegedRun::Result::Failed, u"the child crashed:\n"_s + output};
    // Qt Test names a result as Class::function(tag), so matching "::function(tag)" on a line with
    // a verdict prefix finds this row's line and ignores the initTestCase and cleanup lines.
    const QString function = u"::"_s + QString::fromLatin1(QTest::currentTestFunction()) + u'(' +
                             QString::fromUtf8(QTest::currentDataTag()) + u')';
    const QStringList lines = output.split(u'\n');
    const auto reported = [&](const QString &verdict) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith(verdict) && line.contains(function);
        });
    };
    // A failure outranks a skip, and a pass counts only with exit code 0.
    if (reported(u"FAIL!  : "_s))
        return {UnprivilegedRun::Result::Failed, output};
    if (reported(u"SKIP   : "_s))
        return {UnprivilegedRun::Result::Skipped, output.trimmed()};
    if (child.exitCode() == 0 && reported(u"PASS   : "_s))
        return {UnprivilegedRun::Result::Passed, output};
    // runuser's own refusal (no right to switch users here) never reaches the test.
    if (!output.contains(u"PASS   : "_s))
        return impossible(u"the test did not run as user nobody: "_s + output.trimmed());
    // Some PASS line was printed but this row has no verdict, so the test ran yet the row's own
    // result is missing or contradicted by the exit code; that counts as a failure.
    return {UnprivilegedRun::Result::Failed, output};
}
