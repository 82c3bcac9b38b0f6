/* Preloaded into a driver that saves through the storage code: logs every file-system
 * operation on the folder named by POWERCUT_DIR, with its data, to the file POWERCUT_LOG.
 * One line per operation that succeeded (a partial write logs what it wrote):
 *
 *   create <name> <ino>          open with O_CREAT that made the file, mkostemp, mkstemp
 *   tmpfile <ino>                open with O_TMPFILE: a file without a name
 *   open <name> <ino> <flags>    open of an existing file (flags in hex)
 *   write <ino> <offset> <hex>   write or pwrite, at the offset the bytes landed
 *   trunc <ino> <length>         ftruncate, or O_TRUNC on an existing file
 *   fsync <ino> / fdatasync <ino>
 *   dirsync                      fsync or fdatasync of the folder itself
 *   rename <from> <to> <flags>   rename, renameat, renameat2 within the folder
 *   link <ino> <name>            link, linkat (also of an O_TMPFILE file)
 *   unlink <name>                unlink, unlinkat, remove
 *
 * Only the folder itself is watched: a name is its last component, and every file is known
 * by its inode number. The shim changes nothing the program sees. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Descriptors at or above this number are never tracked: watchFd ignores them, watchedFile and
   synced treat them as unwatched, and the create, open and tmpfile lines log inode 0 for them. */
#define MAX_FDS 4096

/* Zero is UNWATCHED, so the static fdKind array starts with every descriptor unwatched, and close
   puts a slot back to that state. */
enum kind
{
    UNWATCHED = 0,
    WATCHED_FILE,
    WATCHED_FOLDER
};

/* Canonical path of the folder from realpath; watchedName compares other realpath results with it
   through strcmp, so both sides are in resolved form. */
static char watched[PATH_MAX];
/* Stays -1 when either variable is unset, the folder does not resolve, or the log cannot be
   opened; watchedName then answers NULL and logLine writes nothing, so the wrappers only pass
   calls through. */
static int logFd = -1;
static unsigned char fdKind[MAX_FDS];
/* Meaningful only while the same slot of fdKind is a watched kind; set together with it by
   watchFd. */
static unsigned long long fdInode[MAX_FDS];
/* Recursive: the same thread may lock it again without deadlock, should a call made under the lock
   come back into one of these wrappers. */
static pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

/* The next definition of a libc function; memcpy since ISO C has no cast from an object
 * pointer to a function pointer. */
#define REAL(name)                                                                                 \
    __extension__({                                                                                \
        __typeof__(&name) function_;                                                               \
        void *symbol_ = dlsym(RTLD_NEXT, #name);                                                   \
        memcpy(&function_, &symbol_, sizeof function_);                                            \
        function_;                                                                                 \
    })

/* Writes through the real write, so the log's own output never passes the write wrapper below.
   Loops until every byte is out, retries on EINTR, and stops silently on any other error or a zero
   return, which can leave a partial line. */
static void emit(const char *text, size_t length)
{
    /* Looked up once and cached. */
    static ssize_t (*realWrite)(int, const void *, size_t);
    if (!realWrite)
        realWrite = REAL(write);
    while (length > 0) {
        const ssize_t done = realWrite(logFd, text, length);
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            return;
        }
        text += done;
        length -= (size_t)done;
    }
}

static void logLine(const char *format, ...)
{
    if (logFd < 0)
        return;
    /* With a PATH_MAX of 4096 this is 8320 bytes: two names plus room for the numbers of one line. */
    char line[PATH_MAX * 2 + 128];
    va_list args;
    va_start(args, format);
    /* vsnprintf returns the length it wanted, not what fit; a 9000-character line would be cut to
       8319 bytes below, losing its newline. */
    const int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    /* An empty result or a formatting error writes nothing. */
    if (length > 0)
        emit(line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

/* Writes the header through logLine, then the data as two lowercase hex digits per byte, streamed
   in 4096-character chunks so any write size needs no allocation. A 2048-byte write fills exactly
   one chunk, flushed in the loop; the last chunk then holds only the newline. */
static void logWrite(unsigned long long inode, long long offset, const void *data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    logLine("write %llu %lld ", inode, offset);
    char chunk[4096];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = ((const unsigned char *)data)[i];
        /* High nibble first: byte 0xab becomes "ab". */
        chunk[used++] = digits[byte >> 4];
        chunk[used++] = digits[byte & 15];
        if (used == sizeof chunk) {
            emit(chunk, used);
            used = 0;
        }
    }
    /* There is always room: used is reset to 0 each time it reaches sizeof chunk and grows by two,
       so it is at most 4094 here. */
    chunk[used++] = '\n';
    emit(chunk, used);
}

/* Runs as the library loads, before the host's main. O_TRUNC starts each run with an empty log;
   the 0600 mode applies only when the log is created. */
__attribute__((constructor)) static void start(void)
{
    const char *folder = getenv("POWERCUT_DIR");
    const char *log = getenv("POWERCUT_LOG");
    /* A folder that does not exist at load time leaves logging off for the whole run. */
    if (!folder || !log || !realpath(folder, watched))
        return;
    /* Uses the real open, so opening the log is not itself seen by the open wrapper. */
    int (*realOpen)(const char *, int, ...) = REAL(open);
    logFd = realOpen(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
}

/* The watched name of a path (its last component when its folder is the watched one), an
 * empty string for the folder itself, NULL for anything else. */
static const char *watchedName(int dirFd, const char *path, char *buffer)
{
    if (logFd < 0 || !path)
        return NULL;
    /* Built absolute: an absolute path as it stands, a relative one joined to the working
       directory or to the target of dirFd; room for two PATH_MAX parts, the slash and the
       terminator. */
    char full[PATH_MAX * 2 + 2];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        if (dirFd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return NULL;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
            /* readlink adds no terminator, so one byte is kept for it; a descriptor that is not
               open fails here and makes the path unwatched. */
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n < 0)
                return NULL;
            base[n] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    char resolved[PATH_MAX];
    /* The folder itself: full resolves to the watched path and exists. lstat does not follow a
       final link, so a symlink to the folder falls through to the last-component test below. */
    if (realpath(full, resolved) && strcmp(resolved, watched) == 0 && access(full, F_OK) == 0) {
        struct stat st;
        if (lstat(full, &st) == 0 && S_ISDIR(st.st_mode)) {
            buffer[0] = '\0';
            return buffer;
        }
    }
    /* Otherwise the name is the last component and its parent must resolve to the watched folder;
       the file itself need not exist, so create and rename targets work. With "/w" watched and cwd
       "/w", "sub/../x" gives parent "/w/sub/..", which resolves to "/w", and name "x". A trailing
       slash gives NULL. */
    char *slash = strrchr(full, '/');
    if (!slash || slash[1] == '\0')
        return NULL;
    *slash = '\0';
    /* A path directly under the root is left empty by the cut; it then stands for "/". */
    const char *folder = full[0] ? full : "/";
    if (!realpath(folder, resolved) || strcmp(resolved, watched) != 0)
        return NULL;
    /* Every caller passes a PATH_MAX buffer. */
    snprintf(buffer, PATH_MAX, "%s", slash + 1);
    return buffer;
}

/* Tests the name itself without following a link, so a dangling symlink counts as existing. */
static int exists(int dirFd, const char *path)
{
    struct stat st;
    return fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/* 0 when the stat fails; that 0 then appears in the log. */
static unsigned long long inodeAt(int dirFd, const char *path, int flags)
{
    struct stat st;
    return fstatat(dirFd, path, &st, flags) == 0 ? (unsigned long long)st.st_ino : 0;
}

/* fstat runs on the descriptor just opened, so the inode is the file actually reached. An
   out-of-range number or a failing fstat leaves the slot as it was. */
static void watchFd(int fd, enum kind kind)
{
    struct stat st;
    if (fd < 0 || fd >= MAX_FDS || fstat(fd, &st) != 0)
        return;
    fdKind[fd] = (unsigned char)kind;
    fdInode[fd] = st.st_ino;
}

static int isTmpfile(int flags)
{
    /* O_TMPFILE includes the O_DIRECTORY bit, so every one of its bits must be set; a plain
       O_DIRECTORY open does not match. */
    return (flags & O_TMPFILE) == O_TMPFILE;
}

/* Common path of every open variant. Under the mutex it classifies the path, checks existence
   before the real call to tell a create from an open, calls through, then records the descriptor
   and logs. errno is put back because the logging's own calls may change it; the descriptor is
   returned as the real call gave it. */
static int openedAt(int dirFd, const char *path, int flags, mode_t mode,
                    int (*call)(int, const char *, int, mode_t))
{
    pthread_mutex_lock(&mutex);
    char buffer[PATH_MAX];
    const char *name = watchedName(dirFd, path, buffer);
    /* Must be sampled before the call, since afterwards an O_CREAT open always finds the file.
       O_TMPFILE names the folder, so it is skipped. */
    const int existed = name && !isTmpfile(flags) && exists(dirFd, path);
    const int fd = call(dirFd, path, flags, mode);
    if (fd >= 0 && name) {
        const int saved = errno;
        if (isTmpfile(flags)) {
            watchFd(fd, WATCHED_FILE);
            logLine("tmpfile %llu\n", fd < MAX_FDS ? fdInode[fd] : 0ULL);
        } else if (name[0] == '\0') {
            watchFd(fd, WATCHED_FOLDER);
        } else {
            watchFd(fd, WATCHED_FILE);
            const unsigned long long inode = fd < MAX_FDS ? fdInode[fd] : 0ULL;
            if (!existed)
                logLine("create %s %llu\n", name, inode);
            else
                logLine("open %s %llu %x\n", name, inode, (unsigned)flags);
            /* Truncation is logged only for an existing file opened with write access; a created
               file is empty already. */
            if (existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
                logLine("trunc %llu 0\n", inode);
        }
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return fd;
}

/* Every open variant reaches the real openat, with a mode of 0 when none was given. */
static int viaOpenat(int dirFd, const char *path, int flags, mode_t mode)
{
    static int (*real)(int, const char *, int, ...);
    if (!real)
        real = REAL(openat);
    return real(dirFd, path, flags, mode);
}

/* A macro because va_start works only inside the variadic function itself. The mode is read only
   when O_CREAT or O_TMPFILE asks for one, and as int because a variadic mode_t arrives promoted. */
#define MODE_ARG(flags, mode)                                                                      \
    do {                                                                                           \
        if ((flags & O_CREAT) || isTmpfile(flags)) {                                               \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = (mode_t)va_arg(args, int);                                                      \
            va_end(args);                                                                          \
        }                                                                                          \
    } while (0)

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    return openedAt(AT_FDCWD, path, flags, mode, viaOpenat);
}

int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    return openedAt(AT_FDCWD, path, flags, mode, viaOpenat);
}

int openat(int dirFd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    return openedAt(dirFd, path, flags, mode, viaOpenat);
}

int openat64(int dirFd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    return openedAt(dirFd, path, flags, mode, viaOpenat);
}

/* The flags creat is defined to mean, so a created file is logged as create and an existing one as
   open plus trunc. */
int creat(const char *path, mode_t mode)
{
    return openedAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, viaOpenat);
}

/* Logs after the real call: a successful mkstemp has created a new file, and the template now
   holds its real name. A relative template resolves against the working directory. */
static int madeTemporary(int fd, const char *path)
{
    if (fd >= 0) {
        pthread_mutex_lock(&mutex);
        char buffer[PATH_MAX];
        const char *name = watchedName(AT_FDCWD, path, buffer);
        /* An empty name is the folder itself, not a file. */
        if (name && name[0]) {
            const int saved = errno;
            watchFd(fd, WATCHED_FILE);
            logLine("create %s %llu\n", name, fd < MAX_FDS ? fdInode[fd] : 0ULL);
            errno = saved;
        }
        pthread_mutex_unlock(&mutex);
    }
    return fd;
}

int mkostemp(char *path, int flags)
{
    return madeTemporary(REAL(mkostemp)(path, flags), path);
}

int mkostemp64(char *path, int flags)
{
    return madeTemporary(REAL(mkostemp64)(path, flags), path);
}

int mkstemp(char *path)
{
    return madeTemporary(REAL(mkstemp)(path), path);
}

int mkstemp64(char *path)
{
    return madeTemporary(REAL(mkstemp64)(path), path);
}

static int watchedFile(int fd)
{
    return fd >= 0 && fd < MAX_FDS && fdKind[fd] == WATCHED_FILE;
}

/* Unwatched descriptors reach the real write without locking. For a watched one, the offset is
   measured first: with O_APPEND the bytes land at the current end, so the size stands for it,
   otherwise the file position. A 10-byte append to a 100-byte file logs offset 100, and only the
   bytes actually written are logged. */
ssize_t write(int fd, const void *data, size_t length)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = REAL(write);
    if (!watchedFile(fd))
        return real(fd, data, length);
    /* Held from measuring to writing, so a wrapped write in another thread cannot move the end in
       between. */
    pthread_mutex_lock(&mutex);
    long long offset;
    const int flags = fcntl(fd, F_GETFL);
    struct stat st;
    if (flags >= 0 && (flags & O_APPEND) && fstat(fd, &st) == 0)
        offset = st.st_size;
    else
        offset = lseek(fd, 0, SEEK_CUR);
    const ssize_t done = real(fd, data, length);
    if (done > 0) {
        const int saved = errno;
        logWrite(fdInode[fd], offset, data, (size_t)done);
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return done;
}

/* The offset is given, so nothing is measured. */
static ssize_t positionedWrite(int fd, const void *data, size_t length, off_t offset,
                               ssize_t (*real)(int, const void *, size_t, off_t))
{
    if (!watchedFile(fd))
        return real(fd, data, length, offset);
    pthread_mutex_lock(&mutex);
    const ssize_t done = real(fd, data, length, offset);
    if (done > 0) {
        const int saved = errno;
        logWrite(fdInode[fd], (long long)offset, data, (size_t)done);
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return done;
}

ssize_t pwrite(int fd, const void *data, size_t length, off_t offset)
{
    return positionedWrite(fd, data, length, offset, REAL(pwrite));
}

ssize_t pwrite64(int fd, const void *data, size_t length, off_t offset)
{
    return positionedWrite(fd, data, length, offset, REAL(pwrite64));
}

/* Logs only after a successful truncation of a watched file; failures pass through unlogged. */
static int truncated(int fd, off_t length, int result)
{
    if (result == 0 && watchedFile(fd))
        logLine("trunc %llu %lld\n", fdInode[fd], (long long)length);
    return result;
}

int ftruncate(int fd, off_t length)
{
    return truncated(fd, length, REAL(ftruncate)(fd, length));
}

int ftruncate64(int fd, off_t length)
{
    return truncated(fd, length, REAL(ftruncate64)(fd, length));
}

/* A watched folder logs dirsync with no inode; a watched file logs the given label and its inode.
   The result is returned unchanged. */
static int synced(int fd, const char *what, int result)
{
    if (result == 0 && fd >= 0 && fd < MAX_FDS) {
        if (fdKind[fd] == WATCHED_FOLDER)
            logLine("dirsync\n");
        else if (fdKind[fd] == WATCHED_FILE)
            logLine("%s %llu\n", what, fdInode[fd]);
    }
    return result;
}

int fsync(int fd)
{
    return synced(fd, "fsync", REAL(fsync)(fd));
}

int fdatasync(int fd)
{
    return synced(fd, "fdatasync", REAL(fdatasync)(fd));
}

/* Cleared before the real close, whatever it returns, so a reused number starts unwatched until an
   open wrapper watches it again. */
int close(int fd)
{
    if (fd >= 0 && fd < MAX_FDS)
        fdKind[fd] = UNWATCHED;
    return REAL(close)(fd);
}

/* Both names are taken before the call, while the source is still where it was. A move into or out
   of the folder logs "/" for the side outside: rename("/w/a.tmp", "/elsewhere/b") logs "rename
   a.tmp / 0". Zero flags use renameat. */
static int renamed(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned);
    if (!real)
        real = REAL(renameat2);
    pthread_mutex_lock(&mutex);
    char fromBuffer[PATH_MAX], toBuffer[PATH_MAX];
    const char *fromName = watchedName(fromDir, from, fromBuffer);
    const char *toName = watchedName(toDir, to, toBuffer);
    const int result =
        flags ? real(fromDir, from, toDir, to, flags) : REAL(renameat)(fromDir, from, toDir, to);
    if (result == 0 && (fromName || toName)) {
        const int saved = errno;
        /* "/" cannot be a last component, so it is never mistaken for a file name. */
        logLine("rename %s %s %x\n", fromName ? fromName : "/", toName ? toName : "/", flags);
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return result;
}

int rename(const char *from, const char *to)
{
    return renamed(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    return renamed(fromDir, from, toDir, to, 0);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    return renamed(fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    pthread_mutex_lock(&mutex);
    unsigned long long inode = 0;
    /* An empty source with AT_EMPTY_PATH links the descriptor itself, as when an O_TMPFILE file is
       given a name, so its recorded inode is used; 0 when it is not a watched file. */
    if ((flags & AT_EMPTY_PATH) && from[0] == '\0') {
        if (watchedFile(fromDir))
            inode = fdInode[fromDir];
    } else {
        /* Otherwise the source is stat'ed before the call, following a final link only under
           AT_SYMLINK_FOLLOW. */
        inode = inodeAt(fromDir, from, (flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW);
    }
    char buffer[PATH_MAX];
    const char *name = watchedName(toDir, to, buffer);
    const int result = REAL(linkat)(fromDir, from, toDir, to, flags);
    /* Logged only when the new name lies in the watched folder. */
    if (result == 0 && name && name[0]) {
        const int saved = errno;
        logLine("link %llu %s\n", inode, name);
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return result;
}

int link(const char *from, const char *to)
{
    /* Routed through linkat, so it is logged the same way. */
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

/* A successful removal of any entry named in the watched folder is logged as unlink, a subfolder
   removed with AT_REMOVEDIR included; the folder itself and paths outside it are not logged. */
int unlinkat(int dirFd, const char *path, int flags)
{
    pthread_mutex_lock(&mutex);
    char buffer[PATH_MAX];
    const char *name = watchedName(dirFd, path, buffer);
    const int result = REAL(unlinkat)(dirFd, path, flags);
    if (result == 0 && name && name[0]) {
        const int saved = errno;
        logLine("unlink %s\n", name);
        errno = saved;
    }
    pthread_mutex_unlock(&mutex);
    return result;
}

int unlink(const char *path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

/* Directories go to the real remove, unlogged; anything else, including a path lstat cannot stat,
   goes through unlinkat and is logged as unlink. */
int remove(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return REAL(remove)(path);
    return unlinkat(AT_FDCWD, path, 0);
}
