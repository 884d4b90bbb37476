#include "filetestsupport.h"
#include "resultfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Set in the copy of this executable that runs as the unprivileged user, to
// tell it to do the inner half.
constexpr char UnprivilegedFolderVariable[] = "PIXORANTE_TEST_UNPRIVILEGED_FOLDER";

const QStringList AsNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

QByteArray Records(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray(" {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0, 0x")
                    .append(QByteArray::number(i % 256, 16).rightJustified(2, '0').toUpper())
                    .append(", 0x00, 0x00, 0x00},\r\n");
    return text;
}

// The message that the save threw, or an empty text when it succeeded.
QString SaveError(const QString& path, const QByteArray& bytes)
{
    try {
        SaveResultText(path, bytes);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QString CannotCreate(const QString& absolutePath, const QString& description)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(absolutePath, description);
}

QString CannotCreate(const QString& absolutePath, int error)
{
    return CannotCreate(absolutePath, QString::fromLocal8Bit(std::strerror(error)));
}

// What the link holds, unresolved.
QString LinkText(const QString& link)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

} // namespace

class ResultFileTests : public QObject
{
    Q_OBJECT

private slots:
    void writesExactlyTheBytes_data();
    void writesExactlyTheBytes();
    void nameWithoutExtensionRelativeToCurrentFolder();
    void longestNames_data();
    void longestNames();
    void permissionBits_data();
    void permissionBits();
    void symbolicLinkStaysLink_data();
    void symbolicLinkStaysLink();
    void refusesTarget_data();
    void refusesTarget();
    void unwritableForUnprivilegedUser_data();
    void unwritableForUnprivilegedUser();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
};

void ResultFileTests::writesExactlyTheBytes_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("text");

    QByteArray everyByte(256, '\0');
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);

    QTest::newRow("new file, three records") << false << QByteArray() << Records(3);
    QTest::newRow("over a longer file") << true << QByteArray(10000, 'x') << Records(1);
    QTest::newRow("empty text, new file") << false << QByteArray() << QByteArray();
    QTest::newRow("empty text over a file") << true << Records(5) << QByteArray();
    QTest::newRow("lone LF and no final break") << false << QByteArray() << QByteArray("ab\ncd");
    QTest::newRow("every byte value") << true << QByteArray("old") << everyByte;
}

void ResultFileTests::writesExactlyTheBytes()
{
    QFETCH(bool, oldExists);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, text);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("font");
    if (oldExists)
        QVERIFY(WriteAll(path, old));

    QCOMPARE(SaveError(path, text), QString());
    QCOMPARE(ReadAll(path), text);
    QCOMPARE(Entries(folder.path()), QStringList{"font"});

    // Saving again without a change gives the same file.
    QCOMPARE(SaveError(path, text), QString());
    QCOMPARE(ReadAll(path), text);
}

void ResultFileTests::nameWithoutExtensionRelativeToCurrentFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(folder.path()));

    QCOMPARE(SaveError("font", Records(2)), QString());
    QCOMPARE(Entries(folder.path()), QStringList{"font"});
    QCOMPARE(ReadAll(folder.filePath("font")), Records(2));
}

// The name limit of the common file systems is 255 bytes, which leaves the
// temporary file no room for a suffix on the target's name.
void ResultFileTests::longestNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("oldExists");

    const QString cyrillic = QString(127, QChar(0x042F)) + u'a'; // 255 bytes in UTF-8
    QTest::newRow("249 bytes over a file") << QString(249, u'n') << true;
    QTest::newRow("255 bytes, new file") << QString(255, u'n') << false;
    QTest::newRow("255 bytes over a file") << QString(255, u'n') << true;
    QTest::newRow("255 bytes of two-byte letters over a file") << cyrillic << true;
}

void ResultFileTests::longestNames()
{
    QFETCH(QString, name);
    QFETCH(bool, oldExists);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    if (oldExists)
        QVERIFY(WriteAll(path, QByteArray(5000, 'x')));

    QCOMPARE(SaveError(path, Records(3)), QString());
    QCOMPARE(ReadAll(path), Records(3));
    QCOMPARE(Entries(folder.path()), QStringList{name});
}

// A replaced file keeps its own permission bits; a new one gets the usual
// 0666 less the umask.
void ResultFileTests::permissionBits_data()
{
    QTest::addColumn<int>("oldMode"); // -1: no old file
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expectedMode");

    QTest::newRow("new file, umask 022") << -1 << 022 << 0644;
    QTest::newRow("new file, umask 027") << -1 << 027 << 0640;
    QTest::newRow("private file") << 0600 << 022 << 0600;
    QTest::newRow("group-writable executable file") << 0775 << 077 << 0775;
}

void ResultFileTests::permissionBits()
{
    QFETCH(int, oldMode);
    QFETCH(int, umask);
    QFETCH(int, expectedMode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("font");
    const QByteArray file = QFile::encodeName(path);
    if (oldMode >= 0) {
        QVERIFY(WriteAll(path, "old"));
        QCOMPARE(::chmod(file.constData(), mode_t(oldMode)), 0);
    }

    const mode_t previous = ::umask(mode_t(umask));
    const QString error = SaveError(path, Records(1));
    ::umask(previous);

    QCOMPARE(error, QString());
    struct stat status{};
    QCOMPARE(::stat(file.constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), expectedMode);
    QCOMPARE(ReadAll(path), Records(1));
}

void ResultFileTests::symbolicLinkStaysLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fileExists");

    QTest::newRow("link to a file beside it") << "link"
                                              << "font"
                                              << "font" << true;
    QTest::newRow("link to a file in another folder") << "link"
                                                      << "other/font"
                                                      << "other/font" << true;
    QTest::newRow("dangling link") << "link"
                                   << "font"
                                   << "font" << false;
    QTest::newRow("link to a link") << "link"
                                    << "middle"
                                    << "font" << true;
}

void ResultFileTests::symbolicLinkStaysLink()
{
    QFETCH(QString, link);
    QFETCH(QString, linkTarget);
    QFETCH(QString, file);
    QFETCH(bool, fileExists);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath("other"));
    if (fileExists)
        QVERIFY(WriteAll(folder.filePath(file), "old content that is longer than the new"));
    if (linkTarget != file)
        QVERIFY(QFile::link(file, folder.filePath(linkTarget)));
    QVERIFY(QFile::link(linkTarget, folder.filePath(link)));

    QCOMPARE(SaveError(folder.filePath(link), Records(1)), QString());

    const QFileInfo linkInfo(folder.filePath(link));
    QVERIFY(linkInfo.isSymLink());
    QCOMPARE(LinkText(linkInfo.filePath()), linkTarget);
    QVERIFY(QFileInfo(folder.filePath(file)).isFile());
    QVERIFY(!QFileInfo(folder.filePath(file)).isSymLink());
    QCOMPARE(ReadAll(folder.filePath(file)), Records(1));
    QCOMPARE(Entries(folder.filePath("other")),
             file.startsWith("other/") ? QStringList{"font"} : QStringList{});
}

void ResultFileTests::refusesTarget_data()
{
    QTest::addColumn<QString>("path");         // relative to the current folder
    QTest::addColumn<QString>("absolutePath"); // relative to the test folder
    QTest::addColumn<QString>("description");

    const QString notRegular = QStringLiteral("Not a regular file");
    QTest::newRow("a folder") << "folder"
                              << "folder" << QString::fromLocal8Bit(strerror(EISDIR));
    QTest::newRow("a folder that does not exist")
        << "missing/font"
        << "missing/font" << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("a file taken for a folder")
        << "file/font"
        << "file/font" << QString::fromLocal8Bit(strerror(ENOTDIR));
    QTest::newRow("dots in the path are resolved")
        << "folder/../missing/font"
        << "missing/font" << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("a named pipe") << "pipe"
                                  << "pipe" << notRegular;
    QTest::newRow("a device") << "device"
                              << "device" << notRegular;
}

// The special files live in the test's own folder, so that a fault here never
// replaces a node of the machine such as /dev/null.
void ResultFileTests::refusesTarget()
{
    QFETCH(QString, path);
    QFETCH(QString, absolutePath);
    QFETCH(QString, description);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath("folder"));
    QVERIFY(WriteAll(folder.filePath("folder/inside"), "kept"));
    QVERIFY(WriteAll(folder.filePath("file"), "kept too"));
    QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("pipe")).constData(), 0644), 0);
    QStringList entries{"file", "folder", "pipe"};
    const QByteArray device = QFile::encodeName(folder.filePath("device"));
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        entries.prepend("device");
    else if (path == "device")
        QSKIP("cannot make a device node here (needs root)");

    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(folder.path()));

    QCOMPARE(SaveError(path, Records(2)),
             CannotCreate(QDir(folder.path()).absoluteFilePath(absolutePath), description));

    QCOMPARE(Entries(folder.path()), entries);
    QCOMPARE(Entries(folder.filePath("folder")), QStringList{"inside"});
    QCOMPARE(ReadAll(folder.filePath("folder/inside")), QByteArray("kept"));
    QCOMPARE(ReadAll(folder.filePath("file")), QByteArray("kept too"));
    struct stat status{};
    QCOMPARE(::lstat(folder.filePath("pipe").toLocal8Bit().constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    if (entries.contains("device")) {
        QCOMPARE(::lstat(device.constData(), &status), 0);
        QVERIFY(S_ISCHR(status.st_mode));
    }
}

// Root ignores permissions and the sticky bit, so these run as the user nobody,
// against a folder and file that root owns.
void ResultFileTests::unwritableForUnprivilegedUser_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("reason"); // "folder", "file" or "replace"

    QTest::newRow("read-only folder, writable file") << 0555 << true << 0666 << "folder";
    QTest::newRow("writable folder, read-only file") << 0777 << true << 0444 << "file";
    QTest::newRow("read-only folder, new file") << 0555 << false << 0 << "folder";
    QTest::newRow("sticky folder, writable file of another owner")
        << 01777 << true << 0666 << "replace";
}

void ResultFileTests::unwritableForUnprivilegedUser()
{
    QFETCH(int, folderMode);
    QFETCH(bool, oldExists);
    QFETCH(int, fileMode);
    QFETCH(QString, reason);
    const QByteArray old = Records(4);

    if (qEnvironmentVariableIsSet(UnprivilegedFolderVariable)) {
        const QString folder = qEnvironmentVariable(UnprivilegedFolderVariable);
        const QString path = QDir(folder).filePath("font");
        const QString expected =
            reason == "folder"
                ? CannotCreate(path, QStringLiteral("Permission denied: the folder \"%1\" does "
                                                    "not allow new files")
                                         .arg(folder))
            : reason == "file" ? CannotCreate(path, EACCES)
                               : QStringLiteral("Stream write error. ") + strerror(EPERM);
        QCOMPARE(SaveError(path, Records(1)), expected);
        return;
    }

    if (::geteuid() != 0)
        QSKIP("needs root, to run the case as the user nobody (root ignores permissions)");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString folder = base.filePath("folder");
    const QString path = base.filePath("folder/font");
    QVERIFY(QDir().mkdir(folder));
    if (oldExists) {
        QVERIFY(WriteAll(path, old));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), fileMode) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderMode) == 0);

    const ChildRun probe = RunSelf(setpriv, AsNobody, {"-functions"});
    if (probe.exitCode != 0)
        QSKIP(qPrintable("the user nobody cannot run this test executable: " + probe.output));

    const ChildRun run =
        RunSelf(setpriv, AsNobody,
                {QStringLiteral("unwritableForUnprivilegedUser:") + QTest::currentDataTag()},
                UnprivilegedFolderVariable, folder);
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QVERIFY2(run.output.contains("PASS   : ResultFileTests::unwritableForUnprivilegedUser"),
             run.output.constData());

    QCOMPARE(Entries(folder), oldExists ? QStringList{"font"} : QStringList{});
    if (oldExists)
        QCOMPARE(ReadAll(path), old);
}

void ResultFileTests::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<bool>("fillFirst");

    QTest::newRow("the new text fits only in part") << false;
    QTest::newRow("the disk is already full") << true;
}

void ResultFileTests::fullDiskKeepsOldFile()
{
    QFETCH(bool, fillFirst);

    if (qEnvironmentVariableIsSet(PrivateMountsVariable)) {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        const QByteArray mountPath = QFile::encodeName(mountPoint.path());
        if (const QString problem = MountSmallDisk(mountPath); !problem.isEmpty())
            QSKIP(qPrintable(problem));
        const auto unmount = qScopeGuard([&] { ::umount2(mountPath.constData(), MNT_DETACH); });

        const QString path = mountPoint.filePath("font");
        const QByteArray old = Records(20);
        QVERIFY(WriteAll(path, old));
        QStringList expectedEntries{"font"};
        if (fillFirst) {
            QVERIFY(FillDisk(QDir(mountPoint.path())));
            expectedEntries.append("filler");
            expectedEntries.sort();
        }
        struct statvfs before{};
        QCOMPARE(::statvfs(mountPath.constData(), &before), 0);

        const QByteArray text = Records(3000); // 264,000 bytes: more than the disk holds
        QCOMPARE(SaveError(path, text), QStringLiteral("Stream write error. ") + strerror(ENOSPC));

        QCOMPARE(ReadAll(path), old);
        QCOMPARE(Entries(mountPoint.path()), expectedEntries);
        struct statvfs after{};
        QCOMPARE(::statvfs(mountPath.constData(), &after), 0);
        QCOMPARE(after.f_bfree, before.f_bfree);
        return;
    }

    const PrivateMountsRun inside = RunRowInPrivateMounts();
    if (!inside.skipReason.isEmpty())
        QSKIP(qPrintable(inside.skipReason));
    QVERIFY2(inside.failure.isEmpty(), qPrintable(inside.failure));
}

QTEST_GUILESS_MAIN(ResultFileTests)
#include "resultfile_tests.moc"
