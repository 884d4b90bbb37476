#include "resultfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

QString WithoutTrailingPunctuation(QString text)
{
    while (!text.isEmpty()) {
        const QChar last = text.back();
        if (last != u' ' && last != u'\r' && last != u'\n' && last != u'.')
            break;
        text.chop(1);
    }
    return text;
}

// The system's description of an error number, without trailing spaces, line
// breaks and full stops.
QString SystemErrorDescription(int error)
{
    return WithoutTrailingPunctuation(QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void ThrowMessage(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void ThrowCannotCreate(const QString& absolutePath, const QString& description)
{
    ThrowMessage(QStringLiteral("Cannot create file \"%1\". %2").arg(absolutePath, description));
}

// Follows a chain of links to the file that is finally written; a dangling
// link gives the path that the file will be created at.
QString LinkTarget(const QString& absolutePath)
{
    constexpr int MaximumHops = 40;
    QString target = absolutePath;
    for (int hop = 0; hop < MaximumHops; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

[[noreturn]] void ThrowWriteError(int error)
{
    ThrowMessage(QStringLiteral("Stream write error. %1").arg(SystemErrorDescription(error)));
}

bool IsAccessible(const QByteArray& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// What stands in the way of writing the target, checked beforehand so that
// the reason is the system's own and nothing on the disk is touched when it
// fails.
struct Target
{
    QByteArray name;
    QString folder;
    bool exists = false;
    struct stat status{};
    bool folderTakesNewFiles = false;
    QString failure; // empty when nothing stands in the way
};

Target Examine(const QString& target)
{
    Target examined;
    examined.name = QFile::encodeName(target);
    examined.folder = QFileInfo(target).absolutePath();
    if (::stat(examined.name.constData(), &examined.status) == 0) {
        examined.exists = true;
        if (S_ISDIR(examined.status.st_mode)) {
            examined.failure = SystemErrorDescription(EISDIR);
            return examined;
        }
        if (!S_ISREG(examined.status.st_mode)) {
            examined.failure = QStringLiteral("Not a regular file");
            return examined;
        }
        if (!IsAccessible(examined.name, W_OK)) {
            examined.failure = SystemErrorDescription(errno);
            return examined;
        }
    } else if (errno != ENOENT) {
        examined.failure = SystemErrorDescription(errno);
        return examined;
    }
    const QByteArray folder = QFile::encodeName(examined.folder);
    struct stat folderStatus{};
    if (::stat(folder.constData(), &folderStatus) != 0) {
        examined.failure = SystemErrorDescription(errno);
        return examined;
    }
    if (!S_ISDIR(folderStatus.st_mode)) {
        examined.failure = SystemErrorDescription(ENOTDIR);
        return examined;
    }
    examined.folderTakesNewFiles = IsAccessible(folder, W_OK | X_OK);
    // A file that exists can still be written in place.
    if (!examined.folderTakesNewFiles && !examined.exists) {
        if (errno != EACCES)
            examined.failure = SystemErrorDescription(errno);
        else
            examined.failure = QStringLiteral("%1: the folder \"%2\" does not allow new files")
                                   .arg(SystemErrorDescription(EACCES), examined.folder);
    }
    return examined;
}

// Creates an empty file with a short random name in the folder, so that the
// name fits whatever the length of the target's own name. The mode 0666 lets
// the umask decide for a new file, as for any other file created.
int CreateTemporary(const QString& folder, QByteArray& name)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int Attempts = 100;
    const QByteArray prefix = QFile::encodeName(folder) + "/.pixorante-";
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        name = prefix;
        for (int i = 0; i < 8; ++i)
            name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        const int descriptor =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

bool WriteEverything(int descriptor, QByteArrayView bytes)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t written = ::pwrite(descriptor, next, size_t(left), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
        offset += written;
    }
    return true;
}

using Attributes = std::map<std::string, std::string>;

// The names in a list that the system gives as names ended by zeros.
std::vector<std::string> SplitNames(const std::string& list)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find('\0', start);
        names.push_back(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// Calls call(buffer, size) with a buffer that grows until the value fits; the
// system's sizes may change between the call that asks and the one that reads.
template <typename Read> bool ReadGrowing(std::string& value, Read call)
{
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return false;
        value.resize(std::size_t(size));
        const ssize_t got = call(value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Every extended attribute of the file (the access control list among them);
// false when they cannot all be read. A file system without them has none.
bool ReadAttributes(const QByteArray& path, Attributes& attributes)
{
    std::string list;
    if (!ReadGrowing(list, [&](char* buffer, std::size_t size) {
            return ::listxattr(path.constData(), buffer, size);
        }))
        return errno == ENOTSUP;
    for (const std::string& name : SplitNames(list)) {
        std::string value;
        if (!ReadGrowing(value, [&](char* buffer, std::size_t size) {
                return ::getxattr(path.constData(), name.c_str(), buffer, size);
            }))
            return false;
        attributes.emplace(name, std::move(value));
    }
    return true;
}

// Gives the open file exactly these attributes, touching only those that it
// lacks, holds with another value or must lose; false when it cannot take
// them all.
bool TakeAttributes(int descriptor, const Attributes& attributes)
{
    std::string list;
    if (!ReadGrowing(list, [&](char* buffer, std::size_t size) {
            return ::flistxattr(descriptor, buffer, size);
        }))
        return errno == ENOTSUP && attributes.empty();
    Attributes own;
    for (const std::string& name : SplitNames(list)) {
        if (!attributes.contains(name)) {
            if (::fremovexattr(descriptor, name.c_str()) != 0)
                return false;
            continue;
        }
        std::string value;
        if (ReadGrowing(value, [&](char* buffer, std::size_t size) {
                return ::fgetxattr(descriptor, name.c_str(), buffer, size);
            }))
            own.emplace(name, std::move(value));
    }
    for (const auto& [name, value] : attributes) {
        const auto found = own.find(name);
        if ((found == own.end() || found->second != value) &&
            ::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Makes the new open file the same file as the old one: its owner, group,
// attributes and mode, in this order because a change of owner clears the
// set-id bits and an access control list sets the group's. Only what differs
// is set, so that a file system that cannot set a value but already has it
// keeps the save on this path. False when it cannot take one of them.
bool BecomeSameFile(int descriptor, const QByteArray& oldName, const struct stat& old)
{
    Attributes attributes;
    if (!ReadAttributes(oldName, attributes))
        return false;
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return false;
    if ((status.st_uid != old.st_uid || status.st_gid != old.st_gid) &&
        ::fchown(descriptor, old.st_uid, old.st_gid) != 0)
        return false;
    if (!TakeAttributes(descriptor, attributes) || ::fstat(descriptor, &status) != 0)
        return false;
    if ((status.st_mode & 07777) != (old.st_mode & 07777)) {
        // The system may drop a set-id bit silently.
        if (::fchmod(descriptor, old.st_mode & 07777) != 0 || ::fstat(descriptor, &status) != 0)
            return false;
    }
    return status.st_uid == old.st_uid && status.st_gid == old.st_gid &&
           (status.st_mode & 07777) == (old.st_mode & 07777);
}

// Flushes the folder, so that a rename in it survives a power cut. A folder
// that cannot be opened for reading, or a file system that does not flush
// folders, is left to the system.
void FlushFolder(const QString& folder)
{
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    const int flushed = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (flushed != 0 && error != EINVAL)
        ThrowWriteError(error);
}

bool IsOutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Errors of a rename to a name that does not exist yet that say the file
// system takes no file of that name (a character or a length it refuses).
bool IsRefusedName(int error)
{
    return error == EINVAL || error == EPERM || error == ENAMETOOLONG || error == EILSEQ ||
           error == ENOENT;
}

// Writes the bytes to a new file beside the target and renames it over the
// target. False, with nothing changed on the disk, when the target exists and
// the new file cannot be made the same file as the old one, or cannot get the
// space for the text (then outOfSpace is ENOSPC or EDQUOT): the old file's own
// space may still hold it.
bool ReplaceWithNewFile(const QString& absolutePath, const Target& target, QByteArrayView bytes,
                        int& outOfSpace)
{
    QByteArray temporaryName;
    int descriptor = CreateTemporary(target.folder, temporaryName);
    if (descriptor < 0) {
        if (target.exists) {
            if (IsOutOfSpace(errno))
                outOfSpace = errno;
            return false;
        }
        ThrowCannotCreate(absolutePath, SystemErrorDescription(errno));
    }
    auto discard = qScopeGuard([&] {
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporaryName.constData());
    });
    if (target.exists && !BecomeSameFile(descriptor, target.name, target.status))
        return false;

    const auto failedWrite = [&] {
        const int error = errno;
        if (!target.exists || !IsOutOfSpace(error))
            ThrowWriteError(error);
        outOfSpace = error;
        return false;
    };
    if (!WriteEverything(descriptor, bytes) || ::fsync(descriptor) != 0)
        return failedWrite();
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        return failedWrite();
    if (::rename(temporaryName.constData(), target.name.constData()) != 0) {
        const int error = errno;
        if (!target.exists && IsRefusedName(error))
            ThrowCannotCreate(absolutePath, SystemErrorDescription(error));
        ThrowWriteError(error);
    }
    discard.dismiss();
    FlushFolder(target.folder);
    return true;
}

// Writes the bytes over the old content of the target, which keeps its inode
// and with it everything that makes it the user's file. The space is reserved
// first where the file system can, so that a full disk fails before the first
// byte is written. Where it cannot, and outOfSpace says that the disk or quota
// (ENOSPC, EDQUOT) had no room for a new file, only a text that fits in the
// blocks that the old file holds is written.
void WriteInPlace(const QString& absolutePath, const Target& target, QByteArrayView bytes,
                  int outOfSpace)
{
    int descriptor = ::open(target.name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        ThrowCannotCreate(absolutePath, SystemErrorDescription(errno));
    auto closeAtEnd = qScopeGuard([&] {
        if (descriptor >= 0)
            ::close(descriptor);
    });
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        ThrowCannotCreate(absolutePath, SystemErrorDescription(errno));
    if (!S_ISREG(status.st_mode))
        ThrowCannotCreate(absolutePath, QStringLiteral("Not a regular file"));

    const auto size = off_t(bytes.size());
    if (size > status.st_size && ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        const int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS) {
            // Some file systems keep what they reserved before they ran out.
            ::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, status.st_size,
                        size - status.st_size);
            ThrowWriteError(error);
        }
        constexpr off_t BlockBytes = 512; // the unit of st_blocks
        if (outOfSpace != 0 && size > off_t(status.st_blocks) * BlockBytes)
            ThrowWriteError(outOfSpace);
    }
    // Some file systems refuse to truncate a file to its own length or beyond.
    if (!WriteEverything(descriptor, bytes) ||
        (size < status.st_size && ::ftruncate(descriptor, size) != 0) || ::fsync(descriptor) != 0)
        ThrowWriteError(errno);
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        ThrowWriteError(errno);
}

} // namespace

void SaveResultText(const QString& path, QByteArrayView bytes)
{
    const QString absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const Target target = Examine(LinkTarget(absolutePath));
    if (!target.failure.isEmpty())
        ThrowCannotCreate(absolutePath, target.failure);

    const bool keepsOnlyInPlace =
        target.exists && (target.status.st_nlink > 1 || !target.folderTakesNewFiles);
    int outOfSpace = 0;
    if (keepsOnlyInPlace || !ReplaceWithNewFile(absolutePath, target, bytes, outOfSpace))
        WriteInPlace(absolutePath, target, bytes, outOfSpace);
}
