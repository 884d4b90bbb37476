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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TestSupport;

namespace {

// A text of count records, each exactly 88 bytes with its CR LF, so sizes can be worked out:
// Records(1) is 88 bytes and Records(3000) is 264,000. The eleventh value carries the record's
// index, which makes a lost or reordered record visible.
QByteArray Records(int count)
{
    QByteArray text;
    // The index is taken modulo 256 and padded to two upper-case digits to keep the record's width
    // fixed: 10 gives 0x0A, 171 gives 0xAB, and 256 starts again at 0x00.
    for (int i = 0; i < count; ++i)
        text += QByteArray(" {0x00, 0x00, 0xFE, 0xC0, 0xC0, 0xFC, 0xC0, 0xC0, 0xC0, 0xC0, 0x")
                    .append(QByteArray::number(i % 256, 16).rightJustified(2, '0').toUpper())
                    .append(", 0x00, 0x00, 0x00},\r\n");
    return text;
}

// The message that the save threw, or an empty text when it succeeded.
QString SaveError(const QString& path, const QByteArray& bytes)
{
    // Only std::runtime_error becomes a message. An exception of another type passes through and
    // is not mistaken for an expected refusal.
    try {
        SaveResultText(path, bytes);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The expected message for a target that cannot be created. The path must be the absolute one,
// even when the save was given a relative path.
QString CannotCreate(const QString& absolutePath, const QString& description)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(absolutePath, description);
}

// The same message with the system's own text for an errno value, so the expectation follows the
// machine's wording instead of fixing it here.
QString CannotCreate(const QString& absolutePath, int error)
{
    return CannotCreate(absolutePath, QString::fromLocal8Bit(std::strerror(error)));
}

// What the link holds, unresolved.
QString LinkText(const QString& link)
{
    char buffer[4096];
    // readlink() adds no terminating NUL, so the returned length alone marks where the text ends.
    // On failure, such as a path that is no longer a link, the result is a null string.
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

// Set in the copies of this executable that a test runs as another process.
constexpr char SaveAsUserVariable[] = "PIXORANTE_TEST_SAVE_AS_USER";
constexpr char NeighbourVariable[] = "PIXORANTE_TEST_NEIGHBOUR_FOLDER";

bool IsChildRun()
{
    return qEnvironmentVariableIsSet(SaveAsUserVariable) ||
           qEnvironmentVariableIsSet(NeighbourVariable) ||
           qEnvironmentVariableIsSet(PrivateMountsVariable);
}

// The kernel's link protections at Debian's values (procps's
// protect-links.conf) while the tests run, the machine's own restored after.
class LinkProtections
{
public:
    void apply()
    {
        if (::geteuid() != 0) {
            reason = QStringLiteral("needs root, to set the kernel's link protections");
            return;
        }
        for (Setting& setting : settings) {
            QFile file(QStringLiteral("/proc/sys/fs/") + setting.name);
            if (!file.open(QIODevice::ReadOnly)) {
                reason = file.fileName() + ": " + file.errorString();
                return;
            }
            setting.before = file.readAll().trimmed();
            file.close();
            if (!WriteAll(file.fileName(), setting.wanted) ||
                ReadAll(file.fileName()).trimmed() != setting.wanted) {
                reason = QStringLiteral("cannot set ") + file.fileName();
                restore();
                return;
            }
            setting.changed = true;
        }
        active = true;
    }
    void restore()
    {
        for (Setting& setting : settings) {
            if (setting.changed)
                WriteAll(QStringLiteral("/proc/sys/fs/") + setting.name, setting.before);
            setting.changed = false;
        }
        active = false;
    }
    bool isActive() const { return active; }
    QString problem() const { return reason; }

private:
    struct Setting
    {
        const char* name;
        QByteArray wanted;
        QByteArray before;
        bool changed = false;
    };
    Setting settings[4] = {{"protected_symlinks", "1", {}},
                           {"protected_hardlinks", "1", {}},
                           {"protected_regular", "2", {}},
                           {"protected_fifos", "1", {}}};
    bool active = false;
    QString reason = QStringLiteral("the link protections were not set");
};

} // namespace

class ResultFileTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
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
    void keepsTheUsersFile_data();
    void keepsTheUsersFile();
    void hidesTheNewFileUntilComplete_data();
    void hidesTheNewFileUntilComplete();
    void killedSaveLeavesNothingVisible_data();
    void killedSaveLeavesNothingVisible();
    void writeThatStoresNothingFails_data();
    void writeThatStoresNothingFails();
    void folderMovedDuringSave_data();
    void folderMovedDuringSave();
    void neighbourSwapsTheFileAndAFifo_data();
    void neighbourSwapsTheFileAndAFifo();
    void longestPaths_data();
    void longestPaths();

private:
    LinkProtections protections;
};

void ResultFileTests::initTestCase()
{
    if (!IsChildRun())
        protections.apply();
}

void ResultFileTests::cleanupTestCase()
{
    protections.restore();
}

void ResultFileTests::writesExactlyTheBytes_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("text");

    QByteArray everyByte(256, '\0');
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);

    QTest::newRow("new file, three records") << false << QByteArray() << Records(3);
    // The old file has 10,000 bytes and the new text 88, so a save that wrote over the start
    // without cutting the file would leave 9,912 old bytes behind.
    QTest::newRow("over a longer file") << true << QByteArray(10000, 'x') << Records(1);
    QTest::newRow("empty text, new file") << false << QByteArray() << QByteArray();
    QTest::newRow("empty text over a file") << true << Records(5) << QByteArray();
    // Neither the lone LF nor the missing final break may be altered: the save takes bytes and
    // does not normalise them.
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
    // A temporary file left behind by the save would show up here as a second entry.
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
    // The guard is declared after the temporary folder and therefore runs first, so the process
    // has left the folder before it is removed. It also runs when a QCOMPARE returns early, which
    // keeps later tests in the right folder.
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

    // 127 letters of two bytes and one of a single byte make 2 * 127 + 1 = 255 bytes but only 128
    // characters. Code that measured the name in characters would believe there was room to spare.
    const QString cyrillic = QString(127, QChar(0x042F)) + u'a'; // 255 bytes in UTF-8
    // At 249 bytes the name itself is within the limit, but a suffix of seven bytes would bring it
    // to 256, one too many.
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
    // A new file under this umask would get 0644, so 0600 can only come from the old file.
    QTest::newRow("private file") << 0600 << 022 << 0600;
    // Here the umask works the other way: a new file would end at 0600, and the expected 0775
    // holds only if the old bits are put back regardless of the umask.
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
        // chmod() ignores the umask, so the old file gets exactly the mode of the row.
        QCOMPARE(::chmod(file.constData(), mode_t(oldMode)), 0);
    }

    // The umask belongs to the whole process, so it is changed for the save alone and restored
    // before the first check that could return. The local variable hides the function of the same
    // name, hence the leading colons.
    const mode_t previous = ::umask(mode_t(umask));
    const QString error = SaveError(path, Records(1));
    ::umask(previous);

    QCOMPARE(error, QString());
    struct stat status{};
    QCOMPARE(::stat(file.constData(), &status), 0);
    // The mask drops the file type and keeps the nine permission bits together with the set-id and
    // sticky bits.
    QCOMPARE(int(status.st_mode & 07777), expectedMode);
    QCOMPARE(ReadAll(path), Records(1));
}

// linkTarget is the text stored in the link, and file is where the bytes must finally land. They
// differ only for the link to a link, where link holds "middle" and middle holds "font".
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
    // True only for the link to a link: this makes the middle link, whose text is relative to the
    // folder it lies in.
    if (linkTarget != file)
        QVERIFY(QFile::link(file, folder.filePath(linkTarget)));
    QVERIFY(QFile::link(linkTarget, folder.filePath(link)));

    QCOMPARE(SaveError(folder.filePath(link), Records(1)), QString());

    const QFileInfo linkInfo(folder.filePath(link));
    // Renaming a finished file onto the link's own path would turn the link into a regular file.
    // The save has to follow the link and leave its text as it was.
    QVERIFY(linkInfo.isSymLink());
    QCOMPARE(LinkText(linkInfo.filePath()), linkTarget);
    QVERIFY(QFileInfo(folder.filePath(file)).isFile());
    QVERIFY(!QFileInfo(folder.filePath(file)).isSymLink());
    QCOMPARE(ReadAll(folder.filePath(file)), Records(1));
    // The target's folder is checked as well, since a temporary file could have been left there
    // and not beside the link.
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
    // The message must name the cleaned path: the row passes folder/../missing/font and expects
    // missing/font below the test folder.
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
    // Opening a pipe for writing normally waits for a reader, and there is none here. A save that
    // opened the target before looking at its type could hang instead of reporting an error.
    QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("pipe")).constData(), 0644), 0);
    QStringList entries{"file", "folder", "pipe"};
    const QByteArray device = QFile::encodeName(folder.filePath("device"));
    // Making a device node needs privileges. Without them only the device row is skipped; the
    // other rows run with a listing that lacks the node. It is prepended because the expected
    // listing is in name order.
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
    // lstat() looks at the node itself. The pipe and the device must still be what they were, not
    // regular files that took over their names.
    struct stat status{};
    QCOMPARE(::lstat(folder.filePath("pipe").toLocal8Bit().constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    if (entries.contains("device")) {
        QCOMPARE(::lstat(device.constData(), &status), 0);
        QVERIFY(S_ISCHR(status.st_mode));
    }
}

namespace {

// Who saves, and who else owns files: numeric ids that need no entry in the
// user database. The saving user belongs to the shared group.
struct Identity
{
    uid_t uid;
    gid_t gid;
};
constexpr Identity Root{0, 0};
constexpr Identity User{60001, 60001};
constexpr Identity Other{60002, 60002};
constexpr gid_t SharedGroup = 60010;
// Arguments for setpriv, repeating User and SharedGroup as text, so both places have to change
// together. Naming the one supplementary group also replaces the groups inherited from root.
const QStringList AsUser = {"--reuid=60001", "--regid=60001", "--groups=60010"};

const QStringList AsOther = {"--reuid=60002", "--regid=60002", "--groups=60010"};

// Copies of this executable and of the refusing file system's library in a
// folder that every user may enter, under a path without spaces or colons, at
// which ld.so splits LD_PRELOAD: the build folder may be neither.
struct ReachableCopies
{
    QString executable;
    QString library;
    QString problem;
};

const ReachableCopies& Reachable()
{
    static const ReachableCopies copies = [] {
        static QTemporaryDir folder(
            (QDir::tempPath().contains(u' ') || QDir::tempPath().contains(u':')
                 ? QStringLiteral("/tmp")
                 : QDir::tempPath()) +
            QStringLiteral("/pixorante-tests-XXXXXX"));
        ReachableCopies made{
            folder.filePath("resultfile_tests"), folder.filePath("librefusingfilesystem.so"), {}};
        const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther;
        if (!folder.isValid() || !QFile::setPermissions(folder.path(), everyone) ||
            !QFile::copy(QCoreApplication::applicationFilePath(), made.executable) ||
            !QFile::copy(REFUSING_FILE_SYSTEM, made.library) ||
            !QFile::setPermissions(made.executable, everyone) ||
            !QFile::setPermissions(made.library, everyone))
            made.problem = QStringLiteral("cannot copy the test into ") + folder.path();
        return made;
    }();
    return copies;
}

// The variables that make the refusing file system's library take part.
QProcessEnvironment RefusingFileSystem()
{
    QProcessEnvironment environment;
    environment.insert("LD_PRELOAD", Reachable().library);
    // A sanitized build's runtime would otherwise insist on being loaded first.
    environment.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") +
                                           QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

// The current row run again in a copy of this executable, as root or as the
// user, to save to path.
ChildRun SaveInChild(bool asRoot, const QString& path, const QProcessEnvironment& extra)
{
    if (!Reachable().problem.isEmpty())
        return {-1, Reachable().problem.toUtf8()};
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    return RunSelf(asRoot ? QString() : QStandardPaths::findExecutable("setpriv"),
                   asRoot ? QStringList() : AsUser,
                   {function + u':' + QString::fromLatin1(QTest::currentDataTag())},
                   SaveAsUserVariable, path, extra, Reachable().executable);
}

enum class Setup {
    OwnFile,
    OwnFileOfSharedGroup,
    MemberFileOfSharedGroup,
    OtherUsersFile,
    HardLinkedFile,
    FolderTakingNoNewFiles,
    AccessListAndAttribute,
    LinkToOtherUsersFile,
    StickyFolderOtherUsersFile,
    StickyFolderOtherUsersLinkToOwnFile,
    StickyFolderOtherUsersDanglingLink,
    ReadOnlyFile,
    NewFileInFolderTakingNoNewFiles,
    NewFile,
};

bool IsInStickyFolder(Setup setup)
{
    return setup == Setup::StickyFolderOtherUsersFile ||
           setup == Setup::StickyFolderOtherUsersLinkToOwnFile ||
           setup == Setup::StickyFolderOtherUsersDanglingLink;
}

// Where the folder lies: a large disk; a small one (a tmpfs in a private mount
// namespace) that the text overfills, or that is full or nearly full before
// the save, reserving space or not; or a large one made by a preloaded library
// to refuse every new block as a used-up quota does, or, as some file systems
// do (fusefat, exFAT), to refuse changes of owner, group and mode and
// truncation to a file's length or beyond, or the new name.
enum class Disk {
    Large,
    FillsDuringSave,
    FullBefore,
    NearlyFullTextFits,
    NearlyFullTextTooLong,
    NearlyFullUnreservingTextFits,
    NearlyFullUnreservingTextTooLong,
    QuotaUsedUpTextFits,
    QuotaUsedUpTextTooLong,
    RefusesOwnerModeAndGrowingTruncation,
    RefusesNewName,
    BtrfsNearlyFull,
    BtrfsRoomy,
};

bool IsNearlyFull(Disk disk)
{
    return disk == Disk::NearlyFullTextFits || disk == Disk::NearlyFullTextTooLong ||
           disk == Disk::NearlyFullUnreservingTextFits ||
           disk == Disk::NearlyFullUnreservingTextTooLong;
}

bool IsSmall(Disk disk)
{
    return disk == Disk::FillsDuringSave || disk == Disk::FullBefore || IsNearlyFull(disk);
}

bool IsBtrfs(Disk disk)
{
    return disk == Disk::BtrfsNearlyFull || disk == Disk::BtrfsRoomy;
}

bool IsUnreserving(Disk disk)
{
    return disk == Disk::NearlyFullUnreservingTextFits ||
           disk == Disk::NearlyFullUnreservingTextTooLong;
}

bool IsQuotaUsedUp(Disk disk)
{
    return disk == Disk::QuotaUsedUpTextFits || disk == Disk::QuotaUsedUpTextTooLong;
}

bool RefusesThroughPreload(Disk disk)
{
    return disk == Disk::RefusesOwnerModeAndGrowingTruncation || disk == Disk::RefusesNewName ||
           IsUnreserving(disk) || IsQuotaUsedUp(disk);
}

// What a nearly full disk has left free: too little for a copy of the old
// file beside it.
constexpr qint64 NearlyFullFreeBytes = 8192;

// A btrfs of 128 MB holds some 49 MB of data; nearly full, it has 2 MiB left,
// half the text it is asked to hold.
constexpr qint64 BtrfsImageBytes = 128 * 1024 * 1024;
constexpr qint64 BtrfsNearlyFullFreeBytes = 2 * 1024 * 1024;
constexpr int BtrfsRecords = 4 * 1024 * 1024 / 88; // 4 MiB of records

// Makes a btrfs image in the folder and mounts it at mountPoint (inside a
// private mount namespace). "SKIP: " and the reason when it cannot.
QString MountBtrfs(const QString& folder, const QString& mountPoint)
{
    const QString mkfs = QStandardPaths::findExecutable("mkfs.btrfs", {"/usr/sbin", "/sbin"});
    if (mkfs.isEmpty())
        return QStringLiteral("SKIP: mkfs.btrfs (btrfs-progs) is not installed");
    const QString image = folder + "/btrfs.img";
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(BtrfsImageBytes))
        return image + ": cannot make the image";
    file.close();
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return program + ": " + QString::fromLocal8Bit(process.readAll());
        return QString();
    };
    if (QString problem = run(mkfs, {"-q", "-f", image}); !problem.isEmpty())
        return problem;
    if (QString problem = run("mount", {"-o", "loop", image, mountPoint}); !problem.isEmpty())
        return QStringLiteral("SKIP: cannot mount a btrfs image (loop devices, the module): ") +
               problem;
    return {};
}

// Gives the file at path an owner, a group and a mode; the system's reason
// when it cannot.
QString Give(const QString& path, uid_t uid, gid_t gid, int mode)
{
    const QByteArray name = QFile::encodeName(path);
    // The owner is changed first because the system may clear set-id bits when it does so; the
    // mode set afterwards stands. Changing the mode of a file already given away needs root, which
    // keepsTheUsersFile() makes sure of before it gets here.
    if (::lchown(name.constData(), uid, gid) != 0 || ::chmod(name.constData(), mode_t(mode)) != 0)
        return path + ": " + QString::fromLocal8Bit(strerror(errno));
    return {};
}

// A POSIX access control list, in the form the system stores it: the owner
// and the other user may read and write, the group may read.
QByteArray AccessList()
{
    QByteArray list;
    const auto append32 = [&](quint32 value) {
        list.append(reinterpret_cast<const char*>(&value), 4);
    };
    // An entry takes eight bytes: tag, permissions and id. With the four bytes of the version, the
    // five entries make 4 + 5 * 8 = 44 bytes. Permissions are the usual bits, 4 to read and 2 to
    // write, so 6 is both.
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        list.append(reinterpret_cast<const char*>(&tag), 2);
        list.append(reinterpret_cast<const char*>(&permissions), 2);
        append32(id);
    };
    // Fills the id of the entries that name nobody in particular; only the entry for the other
    // user carries a real id.
    constexpr quint32 NoId = 0xFFFFFFFF;
    append32(2);               // version
    entry(0x01, 6, NoId);      // the owner
    entry(0x02, 6, Other.uid); // the other user
    entry(0x04, 4, NoId);      // the group
    // With a list in place, the group bits of the file's mode show this mask and not the group's
    // own entry. A file given mode 0640 therefore reads as 0660 once the list is set.
    entry(0x10, 6, NoId);      // the mask
    entry(0x20, 0, NoId);      // everybody else
    return list;
}

// Makes the folder's content for the case: the file "font" (or no file),
// owned and linked as the case says. The folder itself is the saver's,
// unless the case says otherwise. The system's reason when it cannot.
QString MakeCase(const QString& folder, Setup setup, Identity saver, const QByteArray& old)
{
    const QString font = folder + "/font";
    const bool isNew = setup == Setup::NewFileInFolderTakingNoNewFiles || setup == Setup::NewFile;
    if (!isNew && !WriteAll(font, old))
        return font + ": cannot write";
    QString problem;
    switch (setup) {
    case Setup::OwnFile: {
        // The mode that a new file beside it gets, so that nothing differs.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        problem = Give(font, saver.uid, saver.gid, int(0666 & ~mask));
        break;
    }
    case Setup::OwnFileOfSharedGroup:
        problem = Give(font, saver.uid, SharedGroup, 0660);
        break;
    case Setup::MemberFileOfSharedGroup:
        problem = Give(font, Other.uid, SharedGroup, 0660);
        break;
    case Setup::OtherUsersFile:
    case Setup::LinkToOtherUsersFile:
        problem = Give(font, Other.uid, Other.gid, 0666);
        if (problem.isEmpty() && setup == Setup::LinkToOtherUsersFile &&
            !QFile::link("font", folder + "/link"))
            problem = "cannot make the link";
        break;
    case Setup::HardLinkedFile:
        problem = Give(font, saver.uid, saver.gid, 0644);
        if (problem.isEmpty() && ::link(QFile::encodeName(font).constData(),
                                        QFile::encodeName(folder + "/second").constData()) != 0)
            problem = "cannot make the second link: " + QString::fromLocal8Bit(strerror(errno));
        break;
    case Setup::FolderTakingNoNewFiles:
        problem = Give(font, saver.uid, saver.gid, 0644);
        break;
    case Setup::AccessListAndAttribute: {
        problem = Give(font, saver.uid, saver.gid, 0640);
        const QByteArray name = QFile::encodeName(font);
        const QByteArray list = AccessList();
        if (problem.isEmpty() &&
            (::setxattr(name.constData(), "system.posix_acl_access", list.constData(),
                        size_t(list.size()), 0) != 0 ||
             ::setxattr(name.constData(), "user.pixorante", "kept", 4, 0) != 0))
            return QStringLiteral("SKIP: this file system takes no access control list or "
                                  "attribute: ") +
                   QString::fromLocal8Bit(strerror(errno));
        break;
    }
    case Setup::StickyFolderOtherUsersFile:
        problem = Give(font, Other.uid, Other.gid, 0666);
        break;
    case Setup::StickyFolderOtherUsersLinkToOwnFile:
    case Setup::StickyFolderOtherUsersDanglingLink: {
        // The other user's link, planted at the name the saver saves to.
        const QString link = folder + "/link";
        const bool dangling = setup == Setup::StickyFolderOtherUsersDanglingLink;
        problem = Give(font, saver.uid, saver.gid, 0644);
        if (problem.isEmpty() && !QFile::link(dangling ? "planted" : "font", link))
            problem = "cannot make the link";
        if (problem.isEmpty() &&
            ::lchown(QFile::encodeName(link).constData(), Other.uid, Other.gid) != 0)
            problem = link + ": " + QString::fromLocal8Bit(strerror(errno));
        break;
    }
    case Setup::ReadOnlyFile:
        problem = Give(font, saver.uid, saver.gid, 0444);
        break;
    case Setup::NewFileInFolderTakingNoNewFiles:
    case Setup::NewFile:
        break;
    }
    if (!problem.isEmpty())
        return problem;
    switch (setup) {
    case Setup::FolderTakingNoNewFiles:
    case Setup::NewFileInFolderTakingNoNewFiles:
        return Give(folder, Root.uid, Root.gid, 0555);
    case Setup::StickyFolderOtherUsersFile:
    case Setup::StickyFolderOtherUsersLinkToOwnFile:
    case Setup::StickyFolderOtherUsersDanglingLink:
        return Give(folder, Root.uid, Root.gid, 01777);
    default:
        return Give(folder, saver.uid, saver.gid, 0755);
    }
}

// What makes a file the user's file, beside its content.
struct FileState
{
    bool exists = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    QMap<QByteArray, QByteArray> attributes;
    QByteArray content;

    // Compares every field, so a new field has to be added here and to toString() as well, or a
    // difference in it goes unnoticed or unexplained.
    bool operator==(const FileState& other) const
    {
        return exists == other.exists && uid == other.uid && gid == other.gid &&
               mode == other.mode && links == other.links && attributes == other.attributes &&
               content == other.content;
    }
};

// QCOMPARE finds this overload through the argument's namespace and prints both states with it
// when they differ. It frees the text with delete[], which is why qstrdup() makes it. Content
// appears only as a size, so two states that print alike differ in their bytes.
char* toString(const FileState& state)
{
    QStringList attributes;
    for (auto it = state.attributes.cbegin(); it != state.attributes.cend(); ++it)
        attributes << QString::fromLatin1(it.key() + '=' + it.value().toHex());
    return qstrdup(qPrintable(
        !state.exists ? QStringLiteral("no file")
                      : QStringLiteral("owner %1, group %2, mode %3, %4 links, attributes {%5}, "
                                       "%6 bytes")
                            .arg(state.uid)
                            .arg(state.gid)
                            .arg(state.mode, 0, 8)
                            .arg(state.links)
                            .arg(attributes.join(", "))
                            .arg(state.content.size())));
}

FileState StateOf(const QString& path)
{
    FileState state;
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    // stat() follows links, so the state is that of the file itself. When it fails, the default
    // state with exists false is returned, and two absent files compare equal.
    if (::stat(name.constData(), &status) != 0)
        return state;
    state = {true, status.st_uid, status.st_gid, mode_t(status.st_mode & 07777), status.st_nlink,
             {},   ReadAll(path)};
    char names[4096];
    const ssize_t length = ::listxattr(name.constData(), names, sizeof names);
    // The names come one after another, each ended by a NUL. "user.pixorante" has 14 characters,
    // so the next name starts 15 bytes further on. A negative length, for a file system without
    // attributes, means no pass at all.
    for (ssize_t start = 0; start < length;) {
        const QByteArray attribute(names + start);
        char value[4096];
        const ssize_t size =
            ::getxattr(name.constData(), attribute.constData(), value, sizeof value);
        // An attribute whose value cannot be read, or is longer than the buffer, is still recorded
        // under its name, so losing it in a save would show.
        state.attributes.insert(attribute,
                                size < 0 ? QByteArray("<unreadable>") : QByteArray(value, size));
        start += attribute.size() + 1;
    }
    return state;
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, after the unnamed
// namespace. Without it the enums could not be used as data columns.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Disk)

// A save keeps the file what it is: its owner, group, mode, links and
// attributes, whoever saves it, and changes nothing when it fails. Every case
// runs as root and as a user who is not root; root passes every permission
// check, so only the user meets the refusals. The small disks are a tmpfs in
// a private mount namespace; the refusing file systems are made by a library
// preloaded into a copy of this executable, which saves as root or as the
// user.
void ResultFileTests::keepsTheUsersFile_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Disk>("disk");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("failure"); // "", "file", "folder", "disk", "quota" or "name"
    QTest::addColumn<int>("nameError");   // for Disk::RefusesNewName

    struct Case
    {
        const char* name;
        Setup setup;
        Disk disk;
        const char* userFailure;
        const char* rootFailure;
        int nameError = 0;
    };
    const Case cases[] = {
        {"own file of a shared group", Setup::OwnFileOfSharedGroup, Disk::Large, "", ""},
        {"another member's file of a shared group", Setup::MemberFileOfSharedGroup, Disk::Large, "",
         ""},
        {"another user's file", Setup::OtherUsersFile, Disk::Large, "", ""},
        {"hard-linked file", Setup::HardLinkedFile, Disk::Large, "", ""},
        {"writable file in a folder that takes no new files", Setup::FolderTakingNoNewFiles,
         Disk::Large, "", ""},
        {"file with an access control list and an attribute", Setup::AccessListAndAttribute,
         Disk::Large, "", ""},
        {"symbolic link to another user's file", Setup::LinkToOtherUsersFile, Disk::Large, "", ""},
        // The kernel refuses root too: the folder's protections have no exception.
        {"another user's file in a sticky folder", Setup::StickyFolderOtherUsersFile, Disk::Large,
         "file", "file"},
        {"another user's link to the saver's file in a sticky folder",
         Setup::StickyFolderOtherUsersLinkToOwnFile, Disk::Large, "file", "file"},
        {"another user's dangling link in a sticky folder",
         Setup::StickyFolderOtherUsersDanglingLink, Disk::Large, "file", "file"},
        {"read-only file", Setup::ReadOnlyFile, Disk::Large, "file", ""},
        {"new file in a folder that takes no new files", Setup::NewFileInFolderTakingNoNewFiles,
         Disk::Large, "folder", ""},
        {"own file, the disk fills", Setup::OwnFileOfSharedGroup, Disk::FillsDuringSave, "disk",
         "disk"},
        {"another user's file, the disk fills", Setup::OtherUsersFile, Disk::FillsDuringSave,
         "disk", "disk"},
        {"hard-linked file, the disk fills", Setup::HardLinkedFile, Disk::FillsDuringSave, "disk",
         "disk"},
        {"own file, the disk is full", Setup::OwnFileOfSharedGroup, Disk::FullBefore, "disk",
         "disk"},
        {"hard-linked file, the disk is full", Setup::HardLinkedFile, Disk::FullBefore, "disk",
         "disk"},
        {"own file, the disk is nearly full, the text fits", Setup::OwnFileOfSharedGroup,
         Disk::NearlyFullTextFits, "", ""},
        {"hard-linked file, the disk is nearly full, the text fits", Setup::HardLinkedFile,
         Disk::NearlyFullTextFits, "", ""},
        {"own file, the disk is nearly full, the text does not fit", Setup::OwnFileOfSharedGroup,
         Disk::NearlyFullTextTooLong, "disk", "disk"},
        {"another user's file, the disk is nearly full, the text does not fit",
         Setup::OtherUsersFile, Disk::NearlyFullTextTooLong, "disk", "disk"},
        {"own file, the disk is nearly full and reserves no space, the text fits",
         Setup::OwnFileOfSharedGroup, Disk::NearlyFullUnreservingTextFits, "", ""},
        {"own file, the disk is nearly full and reserves no space, the text does not fit",
         Setup::OwnFileOfSharedGroup, Disk::NearlyFullUnreservingTextTooLong, "disk", "disk"},
        {"own file, the quota is used up, the text fits", Setup::OwnFileOfSharedGroup,
         Disk::QuotaUsedUpTextFits, "", ""},
        {"hard-linked file, the quota is used up, the text fits", Setup::HardLinkedFile,
         Disk::QuotaUsedUpTextFits, "", ""},
        {"own file, the quota is used up, the text does not fit", Setup::OwnFileOfSharedGroup,
         Disk::QuotaUsedUpTextTooLong, "quota", "quota"},
        {"own file, the file system refuses owner, mode and growing truncation", Setup::OwnFile,
         Disk::RefusesOwnerModeAndGrowingTruncation, "", ""},
        {"own file of a shared group, the file system refuses owner, mode and growing truncation",
         Setup::OwnFileOfSharedGroup, Disk::RefusesOwnerModeAndGrowingTruncation, "", ""},
        {"hard-linked file, the file system refuses owner, mode and growing truncation",
         Setup::HardLinkedFile, Disk::RefusesOwnerModeAndGrowingTruncation, "", ""},
        {"own file, a nearly full btrfs", Setup::OwnFileOfSharedGroup, Disk::BtrfsNearlyFull,
         "disk", "disk"},
        {"hard-linked file, a nearly full btrfs", Setup::HardLinkedFile, Disk::BtrfsNearlyFull,
         "disk", "disk"},
        {"own file, btrfs with room", Setup::OwnFileOfSharedGroup, Disk::BtrfsRoomy, "", ""},
        {"hard-linked file, btrfs with room", Setup::HardLinkedFile, Disk::BtrfsRoomy, "", ""},
        {"new file", Setup::NewFile, Disk::Large, "", ""},
        {"new file, the file system refuses the name (EINVAL)", Setup::NewFile,
         Disk::RefusesNewName, "name", "name", EINVAL},
        {"new file, the file system refuses the name (EPERM)", Setup::NewFile, Disk::RefusesNewName,
         "name", "name", EPERM},
        {"new file, the file system refuses the name (ENAMETOOLONG)", Setup::NewFile,
         Disk::RefusesNewName, "name", "name", ENAMETOOLONG},
        {"new file, the file system refuses the name (EILSEQ)", Setup::NewFile,
         Disk::RefusesNewName, "name", "name", EILSEQ},
        {"new file, the file system refuses the name (ENOENT)", Setup::NewFile,
         Disk::RefusesNewName, "name", "name", ENOENT},
    };
    for (const bool asRoot : {true, false}) {
        for (const Case& row : cases)
            QTest::addRow("%s, as %s", row.name, asRoot ? "root" : "a user")
                << row.setup << row.disk << asRoot
                << QString::fromLatin1(asRoot ? row.rootFailure : row.userFailure) << row.nameError;
    }
}

void ResultFileTests::keepsTheUsersFile()
{
    QFETCH(Setup, setup);
    QFETCH(Disk, disk);
    QFETCH(bool, asRoot);
    QFETCH(QString, failure);
    QFETCH(int, nameError);
    // 17,600 and 17,688 bytes take the same five pages of the small disk.
    const QByteArray old = IsBtrfs(disk)        ? Records(BtrfsRecords)
                           : IsNearlyFull(disk) ? Records(200)
                                                : Records(20);
    const QByteArray text = [&] {
        switch (disk) {
        case Disk::BtrfsNearlyFull:
        case Disk::BtrfsRoomy:
            // Unlike Records(), not the old text's continuation, so that a
            // file part new, part old shows.
            return Records(BtrfsRecords + 1137).replace("0xFE", "0x7E"); // 100 KB longer
        case Disk::FillsDuringSave:
        case Disk::FullBefore:
        case Disk::QuotaUsedUpTextTooLong:
            return Records(3000); // 264,000 bytes
        case Disk::QuotaUsedUpTextFits:
            return Records(21); // 1,848 bytes: within the blocks that hold the old 1,760
        case Disk::NearlyFullTextFits:
        case Disk::NearlyFullUnreservingTextFits:
            return Records(201);
        case Disk::NearlyFullTextTooLong:
        case Disk::NearlyFullUnreservingTextTooLong:
            return Records(400); // 35,200 bytes: more than the free space and the old file
        default:
            return Records(30);
        }
    }();
    const auto expectedError = [&](const QString& path) {
        if (failure == "file")
            return CannotCreate(path, EACCES);
        if (failure == "folder")
            return CannotCreate(path,
                                QStringLiteral("Permission denied: the folder \"%1\" does not "
                                               "allow new files")
                                    .arg(QFileInfo(path).absolutePath()));
        if (failure == "disk")
            return QStringLiteral("Stream write error. ") + strerror(ENOSPC);
        if (failure == "quota")
            return QStringLiteral("Stream write error. ") + strerror(EDQUOT);
        if (failure == "name")
            return CannotCreate(path, nameError);
        return QString();
    };

    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        const QString path = qEnvironmentVariable(SaveAsUserVariable);
        if (RefusesThroughPreload(disk))
            QVERIFY2(::dlsym(RTLD_DEFAULT, "pixorante_refusing_file_system") != nullptr,
                     "the refusing file system's library is not loaded");
        QCOMPARE(SaveError(path, text), expectedError(path));
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to give files to other users and to save as one");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (!asRoot && setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    if (IsInStickyFolder(setup) && !qEnvironmentVariableIsSet(PrivateMountsVariable) &&
        !protections.isActive())
        QSKIP(qPrintable(protections.problem()));
    if ((IsSmall(disk) || IsBtrfs(disk)) && !qEnvironmentVariableIsSet(PrivateMountsVariable)) {
        const PrivateMountsRun inside = RunRowInPrivateMounts();
        if (!inside.skipReason.isEmpty())
            QSKIP(qPrintable(inside.skipReason));
        QVERIFY2(inside.failure.isEmpty(), qPrintable(inside.failure));
        return;
    }

    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    QString folder = base.filePath("folder");
    std::optional<QScopeGuard<std::function<void()>>> unmount;
    if (IsSmall(disk) || IsBtrfs(disk)) {
        QVERIFY(QDir().mkdir(folder));
        const QByteArray mountPath = QFile::encodeName(folder);
        const QString problem =
            IsBtrfs(disk) ? MountBtrfs(base.path(), folder) : MountSmallDisk(mountPath);
        if (problem.startsWith("SKIP: ") || (!problem.isEmpty() && !IsBtrfs(disk)))
            QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        unmount.emplace([mountPath] { ::umount2(mountPath.constData(), MNT_DETACH); });
        folder += "/saver";
    }
    QVERIFY(QDir().mkdir(folder));
    const Identity saver = asRoot ? Root : User;
    if (const QString problem = MakeCase(folder, setup, saver, old); !problem.isEmpty()) {
        if (problem.startsWith("SKIP: "))
            QSKIP(qPrintable(problem));
        QFAIL(qPrintable(problem));
    }
    // The filler lies in the disk's root folder, beside the saver's own.
    if (disk == Disk::FullBefore)
        QVERIFY(FillDisk(QDir(base.filePath("folder"))));
    if (IsNearlyFull(disk))
        QVERIFY(FillDisk(QDir(base.filePath("folder")), NearlyFullFreeBytes));
    if (disk == Disk::BtrfsNearlyFull) {
        QVERIFY(FillDisk(QDir(base.filePath("folder")), BtrfsNearlyFullFreeBytes));
        ::sync(); // btrfs gives the blocks back as its transaction ends
    }

    const bool savesThroughLink = setup == Setup::LinkToOtherUsersFile ||
                                  setup == Setup::StickyFolderOtherUsersLinkToOwnFile ||
                                  setup == Setup::StickyFolderOtherUsersDanglingLink;
    const QString path =
        folder + (savesThroughLink ? QStringLiteral("/link") : QStringLiteral("/font"));
    const QString font = folder + "/font";
    const QString second = folder + "/second";
    const QStringList entriesBefore = Entries(folder);
    const FileState before = StateOf(font);
    const FileState secondBefore = StateOf(second);
    struct statvfs diskBefore{};
    QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &diskBefore), 0);
    struct stat fontBefore{};
    const bool fontExisted = ::stat(QFile::encodeName(font).constData(), &fontBefore) == 0;

    QProcessEnvironment refusing;
    if (RefusesThroughPreload(disk)) {
        refusing = RefusingFileSystem();
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (disk == Disk::RefusesNewName) {
            refusing.insert("PIXORANTE_TEST_REFUSED_NAME", canonicalFolder + "/font");
            refusing.insert("PIXORANTE_TEST_REFUSED_NAME_ERROR", QString::number(nameError));
        } else if (IsUnreserving(disk)) {
            refusing.insert("PIXORANTE_TEST_UNRESERVING_FOLDER", canonicalFolder);
        } else if (IsQuotaUsedUp(disk)) {
            refusing.insert("PIXORANTE_TEST_USED_UP_QUOTA_FOLDER", canonicalFolder);
        } else {
            refusing.insert("PIXORANTE_TEST_REFUSING_FOLDER", canonicalFolder);
        }
    }
    if (asRoot && !RefusesThroughPreload(disk)) {
        QCOMPARE(SaveError(path, text), expectedError(path));
    } else {
        const ChildRun run = SaveInChild(asRoot, path, refusing);
        QVERIFY2(run.exitCode == 0 &&
                     run.output.contains("PASS   : ResultFileTests::keepsTheUsersFile"),
                 run.output.constData());
    }

    if (!failure.isEmpty()) {
        QCOMPARE(StateOf(font), before);
        QCOMPARE(StateOf(second), secondBefore);
        QCOMPARE(Entries(folder), entriesBefore);
        // Only the private disk has no other writer; btrfs keeps its own
        // records of what it tried.
        if (IsSmall(disk)) {
            struct statvfs diskAfter{};
            QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &diskAfter), 0);
            QCOMPARE(diskAfter.f_bfree, diskBefore.f_bfree);
        }
        return;
    }
    if (!before.exists) {
        const FileState created = StateOf(font);
        QCOMPARE(created.uid, saver.uid);
        QCOMPARE(created.content, text);
        QCOMPARE(Entries(folder), QStringList(entriesBefore) << "font");
        return;
    }
    FileState expected = before;
    expected.content = text;
    QCOMPARE(StateOf(font), expected);
    if (secondBefore.exists)
        QCOMPARE(StateOf(second), expected);
    QCOMPARE(Entries(folder), entriesBefore);
    if (setup == Setup::LinkToOtherUsersFile)
        QCOMPARE(LinkText(path), QStringLiteral("font"));
    // A file system that cannot set what the new file already has right keeps
    // the save on its path through a new file.
    if (disk == Disk::RefusesOwnerModeAndGrowingTruncation && setup == Setup::OwnFile) {
        struct stat fontAfter{};
        QVERIFY(fontExisted);
        QCOMPARE(::stat(QFile::encodeName(font).constData(), &fontAfter), 0);
        QVERIFY2(fontAfter.st_ino != fontBefore.st_ino, "the save went in place");
    }
}

namespace {

// A folder of the saver's own, for the tests of the save's single steps: the
// file "font" made as the case says (own, hard-linked or none), in a folder
// that every user may enter.
struct SaverFolder
{
    QTemporaryDir base;
    QString folder;
    QString font;
    QString problem;
};

void MakeSaverFolder(SaverFolder& made, Setup setup, Identity saver, const QByteArray& old)
{
    if (!made.base.isValid() ||
        ::chmod(QFile::encodeName(made.base.path()).constData(), 0755) != 0) {
        made.problem = QStringLiteral("cannot make the test folder");
        return;
    }
    // The saver's own home holds the folder, so that the saver may rename it.
    const QString home = made.base.filePath("home");
    made.folder = home + "/folder";
    made.font = made.folder + "/font";
    if (!QDir().mkpath(made.folder)) {
        made.problem = made.folder + ": cannot make it";
        return;
    }
    made.problem = Give(home, saver.uid, saver.gid, 0755);
    if (made.problem.isEmpty())
        made.problem = MakeCase(made.folder, setup, saver, old);
}

QString CanonicalFolder(const SaverFolder& made)
{
    return QFileInfo(made.folder).canonicalFilePath();
}

bool TakesUnnamedFiles(const QString& folder)
{
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

// The saver's step in a row that saves in a child: the save, and its message
// against the one the row expects.
QString ChildSaveError(const QByteArray& text)
{
    return SaveError(qEnvironmentVariable(SaveAsUserVariable), text);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

// No one else can open the new file while the text goes into it: it has no
// name where the file system allows, else mode 0600; a new file gets its mode
// only once its content is written.
void ResultFileTests::hidesTheNewFileUntilComplete_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<bool>("asRoot");
    for (const bool asRoot : {true, false}) {
        for (const bool unnamed : {true, false}) {
            const char* who = asRoot ? "as root" : "as a user";
            const char* kind = unnamed ? "unnamed" : "named";
            QTest::addRow("new file, %s, %s", kind, who) << Setup::NewFile << unnamed << asRoot;
            QTest::addRow("over own file, %s, %s", kind, who)
                << Setup::OwnFile << unnamed << asRoot;
        }
    }
}

void ResultFileTests::hidesTheNewFileUntilComplete()
{
    QFETCH(Setup, setup);
    QFETCH(bool, unnamed);
    QFETCH(bool, asRoot);
    const QByteArray text = Records(40);
    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        QCOMPARE(ChildSaveError(text), QString());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to save as another user");
    SaverFolder made;
    MakeSaverFolder(made, setup, asRoot ? Root : User, Records(3));
    QVERIFY2(made.problem.isEmpty(), qPrintable(made.problem));
    if (unnamed && !TakesUnnamedFiles(made.folder))
        QSKIP("the test folder's file system has no unnamed files (O_TMPFILE)");
    const QString record = made.base.filePath("writes");
    QVERIFY(WriteAll(record, {}));
    QCOMPARE(::chmod(QFile::encodeName(record).constData(), 0666), 0);
    const mode_t oldMode = StateOf(made.font).mode;

    QProcessEnvironment environment = RefusingFileSystem();
    environment.insert("PIXORANTE_TEST_WRITE_RECORD", record);
    if (!unnamed)
        environment.insert("PIXORANTE_TEST_NO_UNNAMED_FOLDER", CanonicalFolder(made));
    const ChildRun run = SaveInChild(asRoot, made.font, environment);
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const QList<QByteArray> writes = ReadAll(record).split('\n');
    QVERIFY(writes.size() > 1);
    for (const QByteArray& write : writes) {
        if (write.isEmpty())
            continue;
        const QList<QByteArray> modeAndLinks = write.split(' ');
        QCOMPARE(modeAndLinks.size(), 2);
        QCOMPARE(modeAndLinks[0].toUInt(nullptr, 8) & 077, 0u);
        if (unnamed)
            QCOMPARE(modeAndLinks[1], QByteArray("0"));
    }
    const FileState saved = StateOf(made.font);
    QCOMPARE(saved.content, text);
    QCOMPARE(saved.mode, setup == Setup::NewFile ? NewFileMode() : oldMode);
    QCOMPARE(Entries(made.folder), QStringList{"font"});
}

// A save killed after the text is written and before it is in place leaves
// the folder as it was where the file system has unnamed files; elsewhere a
// new file stays beside the old one.
void ResultFileTests::killedSaveLeavesNothingVisible_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<bool>("asRoot");
    for (const bool asRoot : {true, false}) {
        const char* who = asRoot ? "as root" : "as a user";
        QTest::addRow("new file, %s", who) << Setup::NewFile << true << asRoot;
        QTest::addRow("over own file, %s", who) << Setup::OwnFile << true << asRoot;
        QTest::addRow("over own file, named, %s", who) << Setup::OwnFile << false << asRoot;
    }
}

void ResultFileTests::killedSaveLeavesNothingVisible()
{
    QFETCH(Setup, setup);
    QFETCH(bool, unnamed);
    QFETCH(bool, asRoot);
    const QByteArray text = Records(40);
    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        ChildSaveError(text);
        QFAIL("the save was not ended at its flush");
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to save as another user");
    const Identity saver = asRoot ? Root : User;
    SaverFolder made;
    MakeSaverFolder(made, setup, saver, Records(3));
    QVERIFY2(made.problem.isEmpty(), qPrintable(made.problem));
    if (unnamed && !TakesUnnamedFiles(made.folder))
        QSKIP("the test folder's file system has no unnamed files (O_TMPFILE)");
    const QStringList entriesBefore = Entries(made.folder);
    const FileState before = StateOf(made.font);

    QProcessEnvironment environment = RefusingFileSystem();
    environment.insert("PIXORANTE_TEST_AT_FILE_FSYNC", "kill");
    if (!unnamed)
        environment.insert("PIXORANTE_TEST_NO_UNNAMED_FOLDER", CanonicalFolder(made));
    const ChildRun run = SaveInChild(asRoot, made.font, environment);
    QVERIFY2(run.exitCode == -1 && !run.output.startsWith("did not finish"),
             run.output.constData());

    QCOMPARE(StateOf(made.font), before);
    if (unnamed) {
        QCOMPARE(Entries(made.folder), entriesBefore);
        return;
    }
    QStringList left = Entries(made.folder);
    left.removeAll("font");
    QCOMPARE(left.size(), 1);
    QVERIFY(left[0].startsWith(".pixorante-"));
    // Complete, with the old file's owner and mode: killed at its flush, it
    // had its text before it had its mode.
    const FileState leftover = StateOf(made.folder + u'/' + left[0]);
    QCOMPARE(leftover.uid, saver.uid);
    QCOMPARE(leftover.mode, before.mode);
    QCOMPARE(leftover.content, text);
}

// A file system whose writes store nothing and answer 0 (some FUSE daemons)
// ends the save with an error and the old file whole, on every path.
void ResultFileTests::writeThatStoresNothingFails_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("asRoot");
    for (const bool asRoot : {true, false}) {
        const char* who = asRoot ? "as root" : "as a user";
        QTest::addRow("new file, %s", who) << Setup::NewFile << asRoot;
        QTest::addRow("over own file, %s", who) << Setup::OwnFile << asRoot;
        QTest::addRow("in place, hard-linked file, %s", who) << Setup::HardLinkedFile << asRoot;
    }
}

void ResultFileTests::writeThatStoresNothingFails()
{
    QFETCH(Setup, setup);
    QFETCH(bool, asRoot);
    const QByteArray text = Records(40);
    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        QCOMPARE(ChildSaveError(text), QStringLiteral("Stream write error. ") + strerror(EIO));
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to save as another user");
    SaverFolder made;
    MakeSaverFolder(made, setup, asRoot ? Root : User, Records(3));
    QVERIFY2(made.problem.isEmpty(), qPrintable(made.problem));
    const QStringList entriesBefore = Entries(made.folder);
    const FileState before = StateOf(made.font);
    const FileState secondBefore = StateOf(made.folder + "/second");

    QProcessEnvironment environment = RefusingFileSystem();
    environment.insert("PIXORANTE_TEST_STALLING_FOLDER", CanonicalFolder(made));
    const ChildRun run = SaveInChild(asRoot, made.font, environment);
    QVERIFY2(run.exitCode == 0, run.output.constData());

    QCOMPARE(StateOf(made.font), before);
    QCOMPARE(StateOf(made.folder + "/second"), secondBefore);
    QCOMPARE(Entries(made.folder), entriesBefore);
}

// The folder renamed while the text is written: every later step happens in
// the folder first opened, wherever it now is, and nothing is left behind.
void ResultFileTests::folderMovedDuringSave_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("asRoot");
    for (const bool asRoot : {true, false}) {
        for (const bool unnamed : {true, false}) {
            const char* who = asRoot ? "as root" : "as a user";
            const char* kind = unnamed ? "unnamed" : "named";
            QTest::addRow("saved, %s, %s", kind, who) << unnamed << false << asRoot;
            QTest::addRow("flush fails, %s, %s", kind, who) << unnamed << true << asRoot;
        }
    }
}

void ResultFileTests::folderMovedDuringSave()
{
    QFETCH(bool, unnamed);
    QFETCH(bool, fails);
    QFETCH(bool, asRoot);
    const QByteArray text = Records(40);
    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        QCOMPARE(ChildSaveError(text),
                 fails ? QStringLiteral("Stream write error. ") + strerror(EIO) : QString());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to save as another user");
    SaverFolder made;
    const QByteArray old = Records(3);
    MakeSaverFolder(made, Setup::OwnFile, asRoot ? Root : User, old);
    QVERIFY2(made.problem.isEmpty(), qPrintable(made.problem));
    if (unnamed && !TakesUnnamedFiles(made.folder))
        QSKIP("the test folder's file system has no unnamed files (O_TMPFILE)");

    QProcessEnvironment environment = RefusingFileSystem();
    environment.insert("PIXORANTE_TEST_AT_FILE_FSYNC", fails ? "move,fail" : "move");
    environment.insert("PIXORANTE_TEST_MOVED_FOLDER", made.folder);
    if (!unnamed)
        environment.insert("PIXORANTE_TEST_NO_UNNAMED_FOLDER", CanonicalFolder(made));
    const ChildRun run = SaveInChild(asRoot, made.font, environment);
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const QString moved = made.folder + ".moved";
    QVERIFY(!QFileInfo::exists(made.folder));
    QCOMPARE(Entries(moved), QStringList{"font"});
    QCOMPARE(ReadAll(moved + "/font"), fails ? old : text);
}

// Another user swaps a file and a named pipe back and forth at the name while
// the saver saves. In a shared group's folder the file is the saver's (and
// hard-linked, so written in place, the path that opens the name last): no
// save waits on the pipe, each ends saved or with a message, and the file
// holds one text whole. In a sticky folder both are the other user's: under
// the kernel's link protections every save is refused and their file keeps
// its text.
void ResultFileTests::neighbourSwapsTheFileAndAFifo_data()
{
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<bool>("asRoot");
    QTest::newRow("shared group's folder, as root") << false << true;
    QTest::newRow("shared group's folder, as a user") << false << false;
    QTest::newRow("sticky folder, as root") << true << true;
    QTest::newRow("sticky folder, as a user") << true << false;
}

void ResultFileTests::neighbourSwapsTheFileAndAFifo()
{
    QFETCH(bool, sticky);
    QFETCH(bool, asRoot);
    constexpr int Saves = 40;
    const QByteArray old = Records(3);
    const QByteArray text = Records(40);
    if (qEnvironmentVariableIsSet(NeighbourVariable)) {
        // Bounded, in case the test that started it is gone.
        const QByteArray font = QFile::encodeName(qEnvironmentVariable(NeighbourVariable));
        const QByteArray fifo = font + ".fifo";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
            ::renameat2(AT_FDCWD, font.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
        return;
    }
    if (qEnvironmentVariableIsSet(SaveAsUserVariable)) {
        for (int i = 0; i < Saves; ++i) {
            const QString error = ChildSaveError(text);
            if (sticky)
                QVERIFY2(error.startsWith("Cannot create file"), qPrintable(error));
            else
                QVERIFY2(error.isEmpty() || error.startsWith("Cannot create file") ||
                             error.startsWith("Stream write error"),
                         qPrintable(error));
        }
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root, to save as one user while another swaps the names");
    if (sticky && !protections.isActive())
        QSKIP(qPrintable(protections.problem()));
    if (!Reachable().problem.isEmpty())
        QFAIL(qPrintable(Reachable().problem));
    const Identity owner = sticky ? Other : asRoot ? Root : User;
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString folder = base.filePath("shared");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(WriteAll(folder + "/font", old));
    QCOMPARE(::link(QFile::encodeName(folder + "/font").constData(),
                    QFile::encodeName(folder + "/second").constData()),
             0);
    QCOMPARE(
        Give(folder + "/font", owner.uid, sticky ? owner.gid : SharedGroup, sticky ? 0666 : 0664),
        QString());
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/font.fifo").constData(), 0666), 0);
    QCOMPARE(Give(folder + "/font.fifo", Other.uid, Other.gid, 0666), QString());
    QCOMPARE(Give(folder, Root.uid, SharedGroup, sticky ? 01777 : 02775), QString());

    QProcess neighbour;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(NeighbourVariable, folder + "/font");
    neighbour.setProcessEnvironment(environment);
    neighbour.start(QStandardPaths::findExecutable("setpriv"),
                    AsOther + QStringList{Reachable().executable,
                                          QStringLiteral("neighbourSwapsTheFileAndAFifo:") +
                                              QTest::currentDataTag()});
    QVERIFY(neighbour.waitForStarted());
    const auto stop = qScopeGuard([&] {
        neighbour.kill();
        neighbour.waitForFinished();
    });
    // The saves begin once the swaps have: the name is seen as the pipe once
    // (it flips back at once, which a QTRY_ macro's repeated checks would miss).
    const QByteArray font = QFile::encodeName(folder + "/font");
    bool swapped = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !swapped && std::chrono::steady_clock::now() < end;) {
        struct stat status{};
        swapped = ::lstat(font.constData(), &status) == 0 && S_ISFIFO(status.st_mode);
        if (!swapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QVERIFY2(swapped, qPrintable(QString::fromLocal8Bit(neighbour.readAll())));

    const ChildRun run = SaveInChild(asRoot, folder + "/font", {});
    QVERIFY2(run.exitCode == 0, run.output.constData());
    neighbour.kill();
    QVERIFY(neighbour.waitForFinished());

    // Wherever the swaps left the file, its two names show one text whole.
    const QByteArray saved = ReadAll(folder + "/second");
    if (sticky)
        QCOMPARE(saved, old);
    else
        QVERIFY2(saved == old || saved == text, saved.left(200).constData());
    struct stat status{};
    QCOMPARE(::stat(QFile::encodeName(folder + "/second").constData(), &status), 0);
    QCOMPARE(status.st_nlink, nlink_t(2));
}

// A legal path of 4,088 bytes whose folder leaves no room in PATH_MAX for a
// longer name beside the file: the new file is reached through the folder's
// descriptor.
void ResultFileTests::longestPaths_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::newRow("new file") << false;
    QTest::newRow("over a file") << true;
}

void ResultFileTests::longestPaths()
{
    QFETCH(bool, oldExists);
    constexpr int PathBytes = 4088;
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString name = QStringLiteral("font");
    QString folder = base.path();
    // Folders of 250 letters, the last of what is left; none of a single byte.
    const auto grow = [&](qsizetype letters) {
        folder += u'/' + QString(letters, u'd');
        return QDir().mkdir(folder);
    };
    const qsizetype wanted = PathBytes - name.size() - 1;
    if ((wanted - folder.size()) % 251 == 1)
        QVERIFY(grow(249));
    while (wanted - folder.size() > 251)
        QVERIFY(grow(250));
    QVERIFY(grow(wanted - folder.size() - 1));
    const QString path = folder + u'/' + name;
    QCOMPARE(QFile::encodeName(path).size(), PathBytes);
    struct stat before{};
    if (oldExists) {
        QVERIFY(WriteAll(path, Records(5)));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    }

    QCOMPARE(SaveError(path, Records(7)), QString());

    QCOMPARE(ReadAll(path), Records(7));
    QCOMPARE(Entries(folder).size(), 1);
    struct stat after{};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    if (oldExists)
        QVERIFY2(after.st_ino != before.st_ino, "the save went in place");
}

QTEST_GUILESS_MAIN(ResultFileTests)
#include "resultfile_tests.moc"
