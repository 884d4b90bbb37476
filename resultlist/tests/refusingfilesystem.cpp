// Loaded with LD_PRELOAD into a test's child process, it makes the calls that
// a save makes behave as some file systems do (fusefat, exFAT), within what
// the environment names:
//   PIXORANTE_TEST_REFUSING_FOLDER: below this folder, fchmod and fchown fail
//     with ENOSYS, and ftruncate to the file's own length or beyond with EPERM;
//   PIXORANTE_TEST_UNRESERVING_FOLDER: below this folder, fallocate fails with
//     EOPNOTSUPP;
//   PIXORANTE_TEST_USED_UP_QUOTA_FOLDER: below this folder, as under a quota
//     that is used up, pwrite and fallocate fail with EDQUOT where they need
//     blocks beyond those the file holds;
//   PIXORANTE_TEST_REFUSED_NAME and PIXORANTE_TEST_REFUSED_NAME_ERROR: a
//     rename to exactly this path fails with this error number.

#include <cerrno>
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

// Whether the open file lies below the folder that the variable names.
bool IsBelow(int descriptor, const char* variable)
{
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0')
        return false;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length < 0)
        return false;
    const std::string file(path, std::size_t(length));
    const std::size_t folderLength = std::strlen(folder);
    return file.compare(0, folderLength, folder) == 0 &&
           (file.size() == folderLength || file[folderLength] == '/');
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

} // namespace

extern "C" {

// Tells the test that the calls below are in place.
int pixorante_refusing_file_system = 1;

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
    if (IsBeyondUsedUpQuota(descriptor, offset + off_t(count)))
        return Refuse(EDQUOT);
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

int rename(const char* from, const char* to)
{
    const char* refused = std::getenv("PIXORANTE_TEST_REFUSED_NAME");
    const char* error = std::getenv("PIXORANTE_TEST_REFUSED_NAME_ERROR");
    if (refused != nullptr && error != nullptr && std::strcmp(to, refused) == 0)
        return Refuse(std::atoi(error));
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}
}
