#include "resultfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

// Why the file cannot be replaced or created, or an empty text when nothing
// stands in the way. Checked beforehand so that the reason is the system's
// own and nothing on the disk is touched when it fails.
QString CreateFailureReason(const QString& target)
{
    const QByteArray file = QFile::encodeName(target);
    struct stat status{};
    if (::stat(file.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return SystemErrorDescription(EISDIR);
        if (!S_ISREG(status.st_mode))
            return QStringLiteral("Not a regular file");
        if (!IsAccessible(file, W_OK))
            return SystemErrorDescription(errno);
    } else if (errno != ENOENT) {
        return SystemErrorDescription(errno);
    }
    // The new content goes to a temporary file beside the target, renamed over
    // it at the end, so the folder itself must take new files.
    const QString folderPath = QFileInfo(target).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    if (::stat(folder.constData(), &status) != 0)
        return SystemErrorDescription(errno);
    if (!S_ISDIR(status.st_mode))
        return SystemErrorDescription(ENOTDIR);
    if (!IsAccessible(folder, W_OK | X_OK)) {
        if (errno != EACCES)
            return SystemErrorDescription(errno);
        return QStringLiteral("%1: the folder \"%2\" does not allow new files")
            .arg(SystemErrorDescription(EACCES), folderPath);
    }
    return {};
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
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

} // namespace

void SaveResultText(const QString& path, QByteArrayView bytes)
{
    const QString absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString target = LinkTarget(absolutePath);

    if (const QString failure = CreateFailureReason(target); !failure.isEmpty())
        ThrowCannotCreate(absolutePath, failure);

    const QByteArray targetName = QFile::encodeName(target);
    struct stat old{};
    const bool replacing = ::stat(targetName.constData(), &old) == 0;

    QByteArray temporaryName;
    int descriptor = CreateTemporary(QFileInfo(target).absolutePath(), temporaryName);
    if (descriptor < 0)
        ThrowCannotCreate(absolutePath, SystemErrorDescription(errno));
    auto discard = qScopeGuard([&] {
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporaryName.constData());
    });

    if (replacing && ::fchmod(descriptor, old.st_mode & 0777) != 0)
        ThrowWriteError(errno);
    if (!WriteEverything(descriptor, bytes) || ::fsync(descriptor) != 0)
        ThrowWriteError(errno);
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        ThrowWriteError(errno);
    if (::rename(temporaryName.constData(), targetName.constData()) != 0)
        ThrowWriteError(errno);
    discard.dismiss();
}
