// One save of Velmora's, or its start-up repair, on a folder, for powercut.py.
//
//   powercut_driver save <path> <folder> <input-file>
//       append, append-first, append-new: appends the input's bytes to <folder>/202612.ntd
//       overwrite, inplace:     replaces the content of <folder>/202612.ntd with them
//       password:               writes the password the input holds (UTF-8)
//       recovery, recovery-new: writes the recovery copy of the input's text (UTF-8)
//   powercut_driver startup
//       for each folder named on a line of standard input, runs the start-up repair and
//       answers "ok" on a line of its own.
//
// Only the functions below touch the storage code, so that a change of its entry points is
// met here alone.
#include "diary/recovery.h"
#include "password/passwordfile.h"
#include "storage/append.h"
#include "storage/replace.h"
#include "storage/startup.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

const QString kMonth = QStringLiteral("/202612.ntd");

std::optional<storage::FileError> append(const QString &folder, const QByteArray &bytes)
{
    std::optional<storage::FileError> error = storage::appendToFile(folder + kMonth, bytes);
    storage::finishAppends(); // the file's own sync, which follows, is recorded too
    return error;
}

std::optional<storage::FileError> overwrite(const QString &folder, const QByteArray &bytes)
{
    return storage::writeFileAtomically(folder + kMonth, bytes);
}

std::optional<storage::FileError> writePassword(const QString &folder, const QByteArray &bytes)
{
    return password::WritePasswordFile(folder + u'/', QString::fromUtf8(bytes));
}

std::optional<storage::FileError> writeRecoveryCopy(const QString &folder, const QByteArray &bytes)
{
    diary::UnsavedText unsaved;
    unsaved.text = QString::fromUtf8(bytes);
    unsaved.caret = int(unsaved.text.size());
    unsaved.menus = {true, false, false, true, true};
    diary::RecoveryWriter writer(diary::recoveryFilePath(folder + u'/'), folder + u'/');
    return writer.writeNow(unsaved);
}

// What the program does once its folder lock is held. Side files it keeps aside stay in the
// folder under names of their own, where the checker sees them.
void startUp(const QString &folder)
{
    storage::repairFolder(folder);
}

int save(const std::string &path, const QString &folder, const QString &input)
{
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
        return 2;
    }
    const QByteArray bytes = file.readAll();
    std::optional<storage::FileError> error;
    if (path == "append" || path == "append-first" || path == "append-new")
        error = append(folder, bytes);
    else if (path == "overwrite" || path == "inplace")
        error = overwrite(folder, bytes);
    else if (path == "password")
        error = writePassword(folder, bytes);
    else if (path == "recovery" || path == "recovery-new")
        error = writeRecoveryCopy(folder, bytes);
    else {
        std::fprintf(stderr, "unknown save path %s\n", path.c_str());
        return 2;
    }
    if (error) {
        std::fprintf(stderr, "%s\n", error->message().toUtf8().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "save") == 0)
        return save(argv[2], QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "startup") == 0) {
        std::string line;
        while (std::getline(std::cin, line)) {
            startUp(QFile::decodeName(QByteArray::fromStdString(line)));
            std::cout << "ok" << std::endl;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: powercut_driver save <path> <folder> <input> | startup\n");
    return 2;
}
