#pragma once

// What tests of saving share, from the result text up to the window: a file's
// bytes, a folder's entries, and a test row run again in a copy of the test
// executable inside a private mount namespace, where it may mount a small
// disk. Qt Core only.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Every entry of the folder, hidden ones included, by name.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Set in the copy of the test executable that runs inside a private mount
// namespace, to tell it to do the inner half of its row.
inline constexpr char PrivateMountsVariable[] = "PIXORANTE_TEST_PRIVATE_MOUNTS";
inline const QStringList PrivateMounts = {"--mount", "--propagation", "private"};

struct ChildRun
{
    int exitCode = -1;
    QByteArray output;
};

// Runs this test executable again (or `program`, a copy of it), behind a
// launcher such as unshare or setpriv (or directly, when none is named), with
// `variable` set to `value` when one is named, and the variables of `extra`
// set.
inline ChildRun RunSelf(const QString& launcher, const QStringList& launcherArguments,
                        const QStringList& testArguments, const QString& variable = {},
                        const QString& value = {}, const QProcessEnvironment& extra = {},
                        QString program = {})
{
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!variable.isEmpty())
        environment.insert(variable, value);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    if (launcher.isEmpty())
        process.start(program, testArguments);
    else
        process.start(launcher, launcherArguments + QStringList{program} + testArguments);
    if (!process.waitForFinished(120000))
        return {-1, "did not finish: " + process.errorString().toUtf8() + process.readAll()};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

// The current test function's current row run again in a private mount
// namespace. `skipReason` says why it could not run (not root, no unshare, no
// namespace, or the row itself skipped there); else `failure` says how the row
// failed there, empty when it passed.
struct PrivateMountsRun
{
    QString skipReason;
    QString failure;
};

inline PrivateMountsRun RunRowInPrivateMounts()
{
    if (::geteuid() != 0)
        return {QStringLiteral("needs root, to mount a small tmpfs in a private mount namespace"),
                {}};
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return {QStringLiteral("unshare (util-linux) is not installed"), {}};
    QProcess namespaceProbe;
    namespaceProbe.setProcessChannelMode(QProcess::MergedChannels);
    namespaceProbe.start(unshare, PrivateMounts + QStringList{QStringLiteral("true")});
    if (!namespaceProbe.waitForFinished() || namespaceProbe.exitCode() != 0)
        return {QStringLiteral("cannot make a private mount namespace: ") +
                    QString::fromLocal8Bit(namespaceProbe.readAll()),
                {}};
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const ChildRun run = RunSelf(unshare, PrivateMounts, {function + u':' + tag},
                                 QString::fromLatin1(PrivateMountsVariable), QStringLiteral("1"));
    const QString output = QString::fromLocal8Bit(run.output);
    if (output.contains(QStringLiteral("SKIP   :")))
        return {output, {}};
    const QString passed = QStringLiteral("::%1(%2)").arg(function, tag);
    const QStringList lines = output.split(u'\n');
    const bool rowPassed = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("PASS   : ")) && line.contains(passed);
    });
    if (run.exitCode != 0 || !rowPassed)
        return {{},
                QStringLiteral("in the private mount namespace (status %1):\n%2")
                    .arg(run.exitCode)
                    .arg(output)};
    return {};
}

// Mounts a 64 KiB tmpfs on the folder (inside a private mount namespace);
// the system's reason when it cannot.
inline QString MountSmallDisk(const QByteArray& folder)
{
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        return QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(strerror(errno));
    return {};
}

// Fills the disk of the folder with a file named "filler", then gives back
// `leftFree` bytes of it; false when the file cannot be made.
inline bool FillDisk(const QDir& folder, qint64 leftFree = 0)
{
    QFile filler(folder.absoluteFilePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    return leftFree == 0 || (filler.size() >= leftFree && filler.resize(filler.size() - leftFree));
}

} // namespace TestSupport
