// Loaded with LD_PRELOAD into a test's child process, it makes the calls that
// a save makes behave as some file systems do (fusefat, exFAT, a misbehaving
// FUSE daemon), or lets the test watch or stop the save at one step, within
// what the environment names:
//   PIXORANTE_TEST_REFUSING_FOLDER: below this folder, fchmod and fchown fail
//     with ENOSYS, ftruncate to the file's own length or beyond with EPERM,
//     and every new file gets one mode, 0666 less the umask;
//   PIXORANTE_TEST_UNRESERVING_FOLDER: below this folder, fallocate fails with
//     EOPNOTSUPP;
//   PIXORANTE_TEST_USED_UP_QUOTA_FOLDER: below this folder, as under a quota
//     that is used up, pwrite and fallocate fail with EDQUOT where they need
//     blocks beyond those the file holds;
//   PIXORANTE_TEST_STALLING_FOLDER: below this folder, pwrite stores nothing
//     and answers 0;
//   PIXORANTE_TEST_NO_UNNAMED_FOLDER: below this folder, an O_TMPFILE open
//     fails with EOPNOTSUPP, as on FAT;
//   PIXORANTE_TEST_REFUSED_NAME and PIXORANTE_TEST_REFUSED_NAME_ERROR: a
//     rename or link to exactly this path fails with this error number;
//   PIXORANTE_TEST_WRITE_RECORD: every pwrite appends the written file's mode
//     and link count ("0600 0") as a line to this file;
//   PIXORANTE_TEST_AT_FILE_FSYNC: at the first fsync of a regular file, in
//     this order: "move" renames PIXORANTE_TEST_MOVED_FOLDER to that name
//     with ".moved" added, "kill" ends the process with SIGKILL, "fail" fails
//     the flush with EIO; several may be given ("move,fail").

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string PathOf(int descriptor)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length < 0 ? std::string() : std::string(path, std::size_t(length));
}

bool IsBelowPath(const std::string& file, const char* variable)
{
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0')
        return false;
    const std::size_t folderLength = std::strlen(folder);
    return file.compare(0, folderLength, folder) == 0 &&
           (file.size() == folderLength || file[folderLength] == '/');
}

// Whether the open file (or folder) lies below the folder that the variable
// names.
bool IsBelow(int descriptor, const char* variable)
{
    return std::getenv(variable) != nullptr && IsBelowPath(PathOf(descriptor), variable);
}

int Refuse(int error)
{
    errno = error;
    return -1;
}

bool NeedsNewBlocks(int descriptor, off_t end)
{
    constexpr off_t BlockBytes = 512; // the unit of st_blocks
    struct stat status{};
    return ::fstat(descriptor, &status) == 0 && end > off_t(status.st_blocks) * BlockBytes;
}

bool IsBeyondUsedUpQuota(int descriptor, off_t end)
{
    return IsBelow(descriptor, "PIXORANTE_TEST_USED_UP_QUOTA_FOLDER") &&
           NeedsNewBlocks(descriptor, end);
}

// The path that a name relative to a folder's descriptor stands for.
std::string PathAt(int folder, const char* name)
{
    if (name[0] == '/' || folder == AT_FDCWD)
        return name;
    return PathOf(folder) + '/' + name;
}

bool IsRefusedName(int folder, const char* name, int& error)
{
    const char* refused = std::getenv("PIXORANTE_TEST_REFUSED_NAME");
    const char* number = std::getenv("PIXORANTE_TEST_REFUSED_NAME_ERROR");
    if (refused == nullptr || number == nullptr || PathAt(folder, name) != refused)
        return false;
    error = std::atoi(number);
    return true;
}

void RecordWrite(int descriptor)
{
    const char* record = std::getenv("PIXORANTE_TEST_WRITE_RECORD");
    struct stat status{};
    if (record == nullptr || ::fstat(descriptor, &status) != 0)
        return;
    if (FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%04o %lu\n", unsigned(status.st_mode & 07777),
                     static_cast<unsigned long>(status.st_nlink));
        std::fclose(file);
    }
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool IsCreating(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Whether the open is about to make a new file, rather than open one that is
// there.
bool MakesNewFile(int folder, const char* name, int flags)
{
    struct stat status{};
    return (flags & O_TMPFILE) == O_TMPFILE || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) ||
           ((flags & O_CREAT) != 0 && ::fstatat(folder, name, &status, 0) != 0);
}

int OpenAt(const char* symbol, int folder, const char* name, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE &&
        IsBelowPath(PathAt(folder, name), "PIXORANTE_TEST_NO_UNNAMED_FOLDER"))
        return Refuse(EOPNOTSUPP);
    const bool makesNewFile = MakesNewFile(folder, name, flags);
    const int descriptor =
        Next<int (*)(int, const char*, int, ...)>(symbol)(folder, name, flags, mode);
    if (descriptor >= 0 && makesNewFile && IsBelow(descriptor, "PIXORANTE_TEST_REFUSING_FOLDER"))
        Next<int (*)(int, mode_t)>("fchmod")(descriptor, 0666 & ~CurrentUmask());
    return descriptor;
}

mode_t ModeArgument(int flags, va_list arguments)
{
    return IsCreating(flags) ? mode_t(va_arg(arguments, unsigned int)) : 0;
}

} // namespace

extern "C" {

// Tells the test that the calls below are in place.
int pixorante_refusing_file_system = 1;

int openat(int folder, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenAt("openat", folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenAt("openat64", folder, name, flags, mode);
}

int fchmod(int descriptor, mode_t mode)
{
    if (IsBelow(descriptor, "PIXORANTE_TEST_REFUSING_FOLDER"))
        return Refuse(ENOSYS);
    return Next<int (*)(int, mode_t)>("fchmod")(descriptor, mode);
}

int fchown(int descriptor, uid_t owner, gid_t group)
{
    if (IsBelow(descriptor, "PIXORANTE_TEST_REFUSING_FOLDER"))
        return Refuse(ENOSYS);
    return Next<int (*)(int, uid_t, gid_t)>("fchown")(descriptor, owner, group);
}

int ftruncate(int descriptor, off_t length)
{
    struct stat status{};
    if (IsBelow(descriptor, "PIXORANTE_TEST_REFUSING_FOLDER") &&
        ::fstat(descriptor, &status) == 0 && length >= status.st_size)
        return Refuse(EPERM);
    return Next<int (*)(int, off_t)>("ftruncate")(descriptor, length);
}

ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset)
{
    RecordWrite(descriptor);
    if (IsBeyondUsedUpQuota(descriptor, offset + off_t(count)))
        return Refuse(EDQUOT);
    if (IsBelow(descriptor, "PIXORANTE_TEST_STALLING_FOLDER"))
        return 0;
    return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(descriptor, bytes, count,
                                                                        offset);
}

int fallocate(int descriptor, int mode, off_t offset, off_t length)
{
    if (IsBelow(descriptor, "PIXORANTE_TEST_UNRESERVING_FOLDER"))
        return Refuse(EOPNOTSUPP);
    if ((mode & FALLOC_FL_PUNCH_HOLE) == 0 && IsBeyondUsedUpQuota(descriptor, offset + length))
        return Refuse(EDQUOT);
    return Next<int (*)(int, int, off_t, off_t)>("fallocate")(descriptor, mode, offset, length);
}

int fsync(int descriptor)
{
    static bool done = false;
    const char* steps = std::getenv("PIXORANTE_TEST_AT_FILE_FSYNC");
    struct stat status{};
    if (steps == nullptr || done || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return Next<int (*)(int)>("fsync")(descriptor);
    done = true;
    if (std::strstr(steps, "move") != nullptr) {
        const std::string folder = std::getenv("PIXORANTE_TEST_MOVED_FOLDER");
        Next<int (*)(const char*, const char*)>("rename")(folder.c_str(),
                                                          (folder + ".moved").c_str());
    }
    if (std::strstr(steps, "kill") != nullptr)
        ::kill(::getpid(), SIGKILL);
    if (std::strstr(steps, "fail") != nullptr)
        return Refuse(EIO);
    return Next<int (*)(int)>("fsync")(descriptor);
}

int rename(const char* from, const char* to)
{
    int error = 0;
    if (IsRefusedName(AT_FDCWD, to, error))
        return Refuse(error);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    int error = 0;
    if (IsRefusedName(toFolder, to, error))
        return Refuse(error);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                         to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    int error = 0;
    if (IsRefusedName(toFolder, to, error))
        return Refuse(error);
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    int error = 0;
    if (IsRefusedName(toFolder, to, error))
        return Refuse(error);
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from,
                                                                            toFolder, to, flags);
}
}
