#include "resultfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool IsAccessible(const QByteArray& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// Why the file cannot be replaced or created, or an empty text when nothing
// stands in the way. Checked beforehand so that the reason is the system's
// own and nothing on the disk is touched when it fails.
QString CreateFailure(const QString& target)
{
    const QByteArray file = QFile::encodeName(target);
    struct stat status
    {
    };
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
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if (::stat(folder.constData(), &status) != 0)
        return SystemErrorDescription(errno);
    if (!S_ISDIR(status.st_mode))
        return SystemErrorDescription(ENOTDIR);
    if (!IsAccessible(folder, W_OK | X_OK))
        return SystemErrorDescription(errno);
    return {};
}

} // namespace

QString SystemErrorDescription(int error)
{
    return WithoutTrailingPunctuation(QString::fromLocal8Bit(std::strerror(error)));
}

void SaveResultText(const QString& path, QByteArrayView bytes)
{
    const QString absolutePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString target = LinkTarget(absolutePath);

    if (const QString failure = CreateFailure(target); !failure.isEmpty())
        ThrowCannotCreate(absolutePath, failure);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        ThrowCannotCreate(absolutePath, WithoutTrailingPunctuation(file.errorString()));

    // A write that only partly fits (a full disk) reports no error of its own,
    // and commit() would then keep the truncated file.
    if (!bytes.isEmpty() && file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        ThrowMessage(QStringLiteral("Stream write error"));
    }
    if (!file.commit())
        ThrowMessage(QStringLiteral("Stream write error"));
}
