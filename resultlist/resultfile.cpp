#include "resultfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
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

[[noreturn]] void ThrowWriteError(int error)
{
    ThrowMessage(QStringLiteral("Stream write error. %1").arg(SystemErrorDescription(error)));
}

const QString NotRegular = QStringLiteral("Not a regular file");

class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : value(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : value(std::exchange(other.value, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            closeQuietly();
            value = std::exchange(other.value, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { closeQuietly(); }

    int get() const { return value; }
    bool isOpen() const { return value >= 0; }
    // Some file systems (NFS, FUSE) report a failed write only at the close.
    int close() { return ::close(std::exchange(value, -1)); }

private:
    void closeQuietly()
    {
        if (value >= 0)
            ::close(std::exchange(value, -1));
    }

    int value = -1;
};

bool IsSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// An open folder; the steps after the first open work through it, so that a
// folder renamed meanwhile keeps them all in one place.
struct Folder
{
    Descriptor descriptor;
    bool isReadable = false; // so it can be flushed
    int error = 0;
};

// A folder that may be searched but not read is opened for the steps in it
// alone.
Folder OpenFolder(const QByteArray& path)
{
    Folder folder{Descriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true};
    if (!folder.descriptor.isOpen() && errno == EACCES) {
        folder.descriptor = Descriptor(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder.isReadable = false;
    }
    if (!folder.descriptor.isOpen())
        folder.error = errno;
    return folder;
}

// Flushes the folder, so that a rename in it survives a power cut. A folder
// that cannot be read, or a file system that does not flush folders, is left
// to the system.
void FlushFolder(const Folder& folder)
{
    if (folder.isReadable && ::fsync(folder.descriptor.get()) != 0 && errno != EINVAL)
        ThrowWriteError(errno);
}

// The file's folder and its name there.
struct Placement
{
    Folder folder;
    QByteArray name;
};

bool HoldsFileAt(const Placement& placement, const struct stat& file)
{
    struct stat status{};
    return ::fstatat(placement.folder.descriptor.get(), placement.name.constData(), &status,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           IsSameFile(status, file);
}

QByteArray SelfDescriptorPath(int descriptor)
{
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

// Where the open file lies: in the folder under the name it was opened by, or,
// where the name is a link, wherever the kernel says it opened the file.
// Checked against the descriptor; none when it cannot be found there (moved
// meanwhile, no /proc).
std::optional<Placement> PlacementOf(Placement opened, int file, const struct stat& status)
{
    if (HoldsFileAt(opened, status))
        return opened;
    char path[PATH_MAX];
    const ssize_t length = ::readlink(SelfDescriptorPath(file).constData(), path, sizeof path);
    if (length <= 0 || std::cmp_greater_equal(length, sizeof path) || path[0] != '/')
        return std::nullopt;
    const QByteArray full(path, length);
    const qsizetype slash = full.lastIndexOf('/');
    Placement found{OpenFolder(slash == 0 ? QByteArray("/") : full.left(slash)),
                    full.mid(slash + 1)};
    if (!found.folder.descriptor.isOpen() || !HoldsFileAt(found, status))
        return std::nullopt;
    return found;
}

// What the name leads to, as the kernel follows it.
enum class TargetKind { Missing, DanglingLink, RegularFile };

struct Examined
{
    TargetKind kind = TargetKind::Missing;
    QString failure; // empty when nothing stands in the way
};

// Looks at the target without opening it for reading or writing, so that a
// pipe or a device at the name is refused untouched.
Examined Examine(int folder, const char* name)
{
    const Descriptor found(::openat(folder, name, O_PATH | O_CLOEXEC));
    if (!found.isOpen()) {
        const int error = errno;
        struct stat link{};
        if (error != ENOENT)
            return {TargetKind::Missing, SystemErrorDescription(error)};
        if (::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            return {TargetKind::DanglingLink, {}};
        return {TargetKind::Missing, {}};
    }
    struct stat status{};
    if (::fstat(found.get(), &status) != 0)
        return {TargetKind::Missing, SystemErrorDescription(errno)};
    if (S_ISDIR(status.st_mode))
        return {TargetKind::Missing, SystemErrorDescription(EISDIR)};
    if (!S_ISREG(status.st_mode))
        return {TargetKind::Missing, NotRegular};
    return {TargetKind::RegularFile, {}};
}

struct OpenedFile
{
    Descriptor descriptor;
    struct stat status{};
    QString failure;
};

// Opens the file at the name for writing as a plain creating open does, so
// that the kernel's protections of sticky folders hold for it, and without
// waiting on a pipe or device that may have taken the name's place meanwhile.
// Through a dangling link it creates the file that the link names.
OpenedFile OpenForWriting(int folder, const char* name)
{
    OpenedFile file{
        Descriptor(
            ::openat(folder, name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)),
        {},
        {}};
    if (!file.descriptor.isOpen() || ::fstat(file.descriptor.get(), &file.status) != 0) {
        file.failure = SystemErrorDescription(errno);
        return file;
    }
    const int flags = ::fcntl(file.descriptor.get(), F_GETFL);
    if (!S_ISREG(file.status.st_mode))
        file.failure = NotRegular;
    else if (flags < 0 || ::fcntl(file.descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        file.failure = SystemErrorDescription(errno);
    return file;
}

// The umask, read without changing it: another thread may create files.
mode_t CurrentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Gives a file that this save made the mode any new file gets. A file system
// with modes of its own (FAT) keeps them.
void GiveNewFileMode(int descriptor)
{
    const mode_t mode = 0666 & ~CurrentUmask();
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        ThrowWriteError(errno);
    if ((status.st_mode & 07777) == mode || ::fchmod(descriptor, mode) == 0)
        return;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        ThrowWriteError(errno);
}

// File systems on which writing over a file's content uses the blocks that
// the file already holds, so that the space it takes can be reserved
// beforehand. Elsewhere (btrfs, ZFS, bcachefs, F2FS, XFS with shared blocks,
// FUSE and network file systems, whose server decides) an overwrite may need
// new blocks that no reservation secures.
bool OverwritesInPlace(int descriptor)
{
    constexpr unsigned long Ntfs3Magic = 0x7366746e; // "ntfs", the kernel's ntfs3
    constexpr unsigned long ExfatMagic = 0x2011BAB0; // not in every release's magic.h
    struct statfs status{};
    if (::fstatfs(descriptor, &status) != 0)
        return false;
    switch (static_cast<unsigned long>(status.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case TMPFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case ExfatMagic:
    case Ntfs3Magic:
        return true;
    default:
        return false;
    }
}

// On a file system that writes an overwrite to new blocks, the free space must
// hold the whole text and some room for the file system's own records.
bool HasRoomForCopy(int descriptor, off_t size)
{
    constexpr unsigned long long RoomToSpare = 1024ULL * 1024;
    struct statvfs status{};
    if (::fstatvfs(descriptor, &status) != 0)
        return false;
    return static_cast<unsigned long long>(status.f_bavail) * status.f_frsize >=
           static_cast<unsigned long long>(size) + RoomToSpare;
}

// Writes every byte; the error number when it cannot. A write that stores
// nothing is an error too (some FUSE daemons answer so), not a reason to try
// again.
int WriteEverything(int descriptor, QByteArrayView bytes)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t written = ::pwrite(descriptor, next, size_t(left), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        next += written;
        left -= written;
        offset += written;
    }
    return 0;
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

bool ReadNames(int descriptor, std::vector<std::string>& names)
{
    std::string list;
    if (!ReadGrowing(list, [&](char* buffer, std::size_t size) {
            return ::flistxattr(descriptor, buffer, size);
        }))
        return errno == ENOTSUP;
    names = SplitNames(list);
    return true;
}

bool ReadValue(int descriptor, const std::string& name, std::string& value)
{
    return ReadGrowing(value, [&](char* buffer, std::size_t size) {
        return ::fgetxattr(descriptor, name.c_str(), buffer, size);
    });
}

// How libattr's table (/etc/xattr.conf) treats an attribute: copied as it is,
// copied with the permissions (access control lists), or never copied (what
// the kernel writes itself, such as security.evm).
int AttributeAction(const std::string& name)
{
    return attr_copy_action(name.c_str(), nullptr);
}

// libattr's copy asks this of each attribute of the old file; it copies only
// plain attributes that the new file lacks or holds with another value.
struct AttributeCopy : error_context
{
    int source = -1;
    int destination = -1;
};

int CopiesAttribute(const char* name, error_context* context)
{
    const auto* copy = static_cast<const AttributeCopy*>(context);
    if (attr_copy_action(name, context) != 0)
        return 0;
    std::string wanted;
    std::string held;
    return !ReadValue(copy->source, name, wanted) || !ReadValue(copy->destination, name, held) ||
           wanted != held;
}

// Gives the new file exactly the old one's extended attributes: libattr copies
// the plain ones; the access control lists are set here, like the mode, only
// where they differ, and what the new file has beyond the old one's is
// removed. False when it cannot take them all.
bool TakeAttributes(int file, int old)
{
    AttributeCopy copy;
    copy.error = nullptr;
    copy.quote = nullptr;
    copy.quote_free = nullptr;
    copy.source = old;
    copy.destination = file;
    if (attr_copy_fd("", old, "", file, CopiesAttribute, &copy) != 0)
        return false;

    std::vector<std::string> oldNames;
    std::vector<std::string> ownNames;
    if (!ReadNames(old, oldNames) || !ReadNames(file, ownNames))
        return false;
    Attributes wanted;
    for (const std::string& name : oldNames) {
        std::string value;
        if (AttributeAction(name) != ATTR_ACTION_SKIP && !ReadValue(old, name, value))
            return false;
        wanted.emplace(name, std::move(value));
    }
    for (const std::string& name : ownNames) {
        if (!wanted.contains(name) && AttributeAction(name) != ATTR_ACTION_SKIP &&
            ::fremovexattr(file, name.c_str()) != 0)
            return false;
    }
    for (const auto& [name, value] : wanted) {
        if (AttributeAction(name) != ATTR_ACTION_PERMISSIONS)
            continue;
        std::string held;
        if ((!ReadValue(file, name, held) || held != value) &&
            ::fsetxattr(file, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Makes the new open file the same file as the old one: its owner and group,
// then its attributes, then its mode, because a change of owner clears the
// set-id bits and an access control list sets the group's. Only what differs
// is set, so that a file system that cannot set a value but already has it
// keeps the save on this path. False when it cannot take one of them.
//
// libacl's perm_copy_fd is not used for the mode and the lists: it sets them
// even where they match (fusefat refuses any fchmod), and it drops the set-id
// bits.
bool BecomeSameFile(int file, int old, const struct stat& oldStatus)
{
    struct stat status{};
    if (::fstat(file, &status) != 0)
        return false;
    if ((status.st_uid != oldStatus.st_uid || status.st_gid != oldStatus.st_gid) &&
        ::fchown(file, oldStatus.st_uid, oldStatus.st_gid) != 0)
        return false;
    if (!TakeAttributes(file, old) || ::fstat(file, &status) != 0)
        return false;
    const mode_t mode = oldStatus.st_mode & 07777;
    if ((status.st_mode & 07777) != mode) {
        // The system may drop a set-id bit silently.
        if (::fchmod(file, mode) != 0 || ::fstat(file, &status) != 0)
            return false;
    }
    return status.st_uid == oldStatus.st_uid && status.st_gid == oldStatus.st_gid &&
           (status.st_mode & 07777) == mode;
}

bool IsOutOfSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Errors of a rename or link to a name that does not exist yet that say the
// file system takes no file of that name (a character or a length it refuses).
bool IsRefusedName(int error)
{
    return error == EINVAL || error == EPERM || error == ENAMETOOLONG || error == EILSEQ ||
           error == ENOENT;
}

// Errors of an O_TMPFILE open that say the file system or kernel has none.
bool LacksUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A file without a name is linked in through /proc.
bool CanLinkOpenFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

QByteArray RandomName()
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".pixorante-");
    for (int i = 0; i < 8; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return name;
}

constexpr int NameAttempts = 100;

// A new, empty file in the folder that no one else can open: without a name
// where the file system allows, so that nothing is left if the program dies,
// else with a short random name, which fits whatever the length of the
// target's own, and mode 0600. Removed when it is dropped before it is linked
// in.
class NewFile
{
public:
    explicit NewFile(const Folder& in) : folder(in.descriptor.get())
    {
        if (CanLinkOpenFiles()) {
            descriptor = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (descriptor.isOpen() || !LacksUnnamedFiles(errno)) {
                error = descriptor.isOpen() ? 0 : errno;
                return;
            }
        }
        for (int attempt = 0; attempt < NameAttempts; ++attempt) {
            name = RandomName();
            descriptor =
                Descriptor(::openat(folder, name.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (descriptor.isOpen() || errno != EEXIST)
                break;
        }
        if (!descriptor.isOpen()) {
            error = errno;
            name.clear();
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (!name.isEmpty())
            ::unlinkat(folder, name.constData(), 0);
    }

    int get() const { return descriptor.get(); }
    int failure() const { return error; }
    int close() { return descriptor.close(); }

    // Puts the complete file, still open, at the name; the error number when
    // it cannot.
    // `replace` allows an existing file there to be replaced.
    int linkIn(const QByteArray& target, bool replace)
    {
        if (name.isEmpty()) {
            if (!replace)
                return linkAt(target);
            for (int attempt = 0; name.isEmpty() && attempt < NameAttempts; ++attempt) {
                const QByteArray temporary = RandomName();
                if (const int failed = linkAt(temporary); failed == 0)
                    name = temporary;
                else if (failed != EEXIST)
                    return failed;
            }
            if (name.isEmpty())
                return EEXIST;
        }
        int renamed = ::renameat2(folder, name.constData(), folder, target.constData(),
                                  replace ? 0 : RENAME_NOREPLACE);
        if (renamed != 0 && !replace && errno == EINVAL)
            renamed = ::renameat(folder, name.constData(), folder, target.constData());
        if (renamed != 0)
            return errno;
        name.clear();
        return 0;
    }

private:
    int linkAt(const QByteArray& at)
    {
        return ::linkat(AT_FDCWD, SelfDescriptorPath(descriptor.get()).constData(), folder,
                        at.constData(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    }

    int folder;
    Descriptor descriptor;
    QByteArray name; // empty for a file without one, and once linked in
    int error = 0;
};

// What a save through a new file came to, beside the throws of failures that
// leave nothing else to try.
enum class Outcome {
    Replaced,
    KeepInode,  // the new file could not become the same file: write in place
    OutOfSpace, // no room for a copy; the old file's own blocks may hold the text
};

struct Attempt
{
    Outcome outcome = Outcome::KeepInode;
    int error = 0; // ENOSPC or EDQUOT when out of space
};

// Writes the bytes to a new file beside the old one, makes it the same file
// and renames it over the old one. Nothing changes on the disk unless it
// returns Replaced.
Attempt ReplaceWithNewFile(Placement& placement, const OpenedFile& old, QByteArrayView bytes)
{
    NewFile file(placement.folder);
    if (const int error = file.failure(); error != 0) {
        if (error == EACCES || error == EPERM)
            return {Outcome::KeepInode};
        if (IsOutOfSpace(error))
            return {Outcome::OutOfSpace, error};
        ThrowWriteError(error);
    }
    // The owner first: a file that cannot take it is written in place anyway.
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        ThrowWriteError(errno);
    if ((status.st_uid != old.status.st_uid || status.st_gid != old.status.st_gid) &&
        ::fchown(file.get(), old.status.st_uid, old.status.st_gid) != 0)
        return {Outcome::KeepInode};

    const auto failedWrite = [&](int error) -> Attempt {
        if (IsOutOfSpace(error))
            return {Outcome::OutOfSpace, error};
        ThrowWriteError(error);
    };
    if (const int error = WriteEverything(file.get(), bytes); error != 0)
        return failedWrite(error);
    if (!BecomeSameFile(file.get(), old.descriptor.get(), old.status))
        return {Outcome::KeepInode};
    if (::fsync(file.get()) != 0)
        return failedWrite(errno);
    if (const int error = file.linkIn(placement.name, true); error != 0)
        ThrowWriteError(error);
    if (file.close() != 0)
        ThrowWriteError(errno);
    FlushFolder(placement.folder);
    return {Outcome::Replaced};
}

// Writes the bytes over the old content of the file, which keeps its inode
// and with it everything that makes it the user's file. Where the file system
// overwrites in place, the space is reserved first where it can, so that a
// full disk fails before the first byte is written; where it cannot, and
// outOfSpace says that the disk or quota (ENOSPC, EDQUOT) had no room for a new
// file, only a text that fits in the blocks that the old file holds is
// written. Elsewhere an overwrite needs new blocks: no room for a new file
// means no room for this either, and the free space must hold the text.
void WriteInPlace(OpenedFile& file, QByteArrayView bytes, int outOfSpace)
{
    const int descriptor = file.descriptor.get();
    const struct stat& status = file.status;
    const auto size = off_t(bytes.size());
    if (!OverwritesInPlace(descriptor)) {
        if (outOfSpace != 0)
            ThrowWriteError(outOfSpace);
        if (!HasRoomForCopy(descriptor, size))
            ThrowWriteError(ENOSPC);
    }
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
    if (const int error = WriteEverything(descriptor, bytes); error != 0)
        ThrowWriteError(error);
    if ((size < status.st_size && ::ftruncate(descriptor, size) != 0) || ::fsync(descriptor) != 0 ||
        file.descriptor.close() != 0)
        ThrowWriteError(errno);
}

void SaveOverFile(const QString& absolutePath, Placement opened, QByteArrayView bytes)
{
    OpenedFile old = OpenForWriting(opened.folder.descriptor.get(), opened.name.constData());
    if (!old.failure.isEmpty())
        ThrowCannotCreate(absolutePath, old.failure);
    Attempt attempt{Outcome::KeepInode};
    if (old.status.st_nlink <= 1) {
        if (std::optional<Placement> placement =
                PlacementOf(std::move(opened), old.descriptor.get(), old.status))
            attempt = ReplaceWithNewFile(*placement, old, bytes);
    }
    if (attempt.outcome != Outcome::Replaced)
        WriteInPlace(old, bytes, attempt.outcome == Outcome::OutOfSpace ? attempt.error : 0);
}

void SaveNewFile(const QString& absolutePath, const QString& folderPath, const Folder& folder,
                 const QByteArray& name, QByteArrayView bytes)
{
    NewFile file(folder);
    if (const int error = file.failure(); error == EACCES)
        ThrowCannotCreate(absolutePath,
                          QStringLiteral("%1: the folder \"%2\" does not allow new files")
                              .arg(SystemErrorDescription(EACCES), folderPath));
    else if (error != 0)
        ThrowCannotCreate(absolutePath, SystemErrorDescription(error));
    if (const int error = WriteEverything(file.get(), bytes); error != 0)
        ThrowWriteError(error);
    GiveNewFileMode(file.get());
    if (::fsync(file.get()) != 0)
        ThrowWriteError(errno);
    if (const int error = file.linkIn(name, false); error != 0) {
        if (IsRefusedName(error) || error == EEXIST)
            ThrowCannotCreate(absolutePath, SystemErrorDescription(error));
        ThrowWriteError(error);
    }
    if (file.close() != 0)
        ThrowWriteError(errno);
    FlushFolder(folder);
}

// A dangling link: the kernel creates the file it names, which is written in
// place, having nothing old to keep, and removed again when the save fails.
void SaveThroughDanglingLink(const QString& absolutePath, Placement opened, QByteArrayView bytes)
{
    OpenedFile file = OpenForWriting(opened.folder.descriptor.get(), opened.name.constData());
    if (!file.failure.isEmpty())
        ThrowCannotCreate(absolutePath, file.failure);
    auto removeAgain = qScopeGuard([&] {
        if (std::optional<Placement> placement =
                PlacementOf(std::move(opened), file.descriptor.get(), file.status))
            ::unlinkat(placement->folder.descriptor.get(), placement->name.constData(), 0);
    });
    if (const int error = WriteEverything(file.descriptor.get(), bytes); error != 0)
        ThrowWriteError(error);
    GiveNewFileMode(file.descriptor.get());
    if (::fsync(file.descriptor.get()) != 0)
        ThrowWriteError(errno);
    removeAgain.dismiss();
    if (file.descriptor.close() != 0)
        ThrowWriteError(errno);
}

} // namespace

void SaveResultText(const QString& path, QByteArrayView bytes)
{
    const QFileInfo target(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString absolutePath = target.filePath();
    const QString folderPath = target.path();
    const QByteArray name = QFile::encodeName(target.fileName());
    Folder folder = OpenFolder(QFile::encodeName(folderPath));
    if (!folder.descriptor.isOpen())
        ThrowCannotCreate(absolutePath, SystemErrorDescription(folder.error));
    if (name.isEmpty())
        ThrowCannotCreate(absolutePath, SystemErrorDescription(EISDIR));

    const Examined examined = Examine(folder.descriptor.get(), name.constData());
    if (!examined.failure.isEmpty())
        ThrowCannotCreate(absolutePath, examined.failure);
    switch (examined.kind) {
    case TargetKind::Missing:
        SaveNewFile(absolutePath, folderPath, folder, name, bytes);
        return;
    case TargetKind::DanglingLink:
        SaveThroughDanglingLink(absolutePath, {std::move(folder), name}, bytes);
        return;
    case TargetKind::RegularFile:
        SaveOverFile(absolutePath, {std::move(folder), name}, bytes);
        return;
    }
}
