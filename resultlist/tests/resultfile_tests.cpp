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
#include <dlfcn.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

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
    void keepsTheUsersFile_data();
    void keepsTheUsersFile();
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
const QStringList AsUser = {"--reuid=60001", "--regid=60001", "--groups=60010"};

// Set in the copy of this executable that saves (as the user, or with the
// refusing file system's library preloaded), to the path it saves to.
constexpr char SaveAsUserVariable[] = "PIXORANTE_TEST_SAVE_AS_USER";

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
    ReadOnlyFile,
    NewFileInFolderTakingNoNewFiles,
    NewFile,
};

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

// Gives the file at path an owner, a group and a mode; the system's reason
// when it cannot.
QString Give(const QString& path, uid_t uid, gid_t gid, int mode)
{
    const QByteArray name = QFile::encodeName(path);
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
    const auto entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        list.append(reinterpret_cast<const char*>(&tag), 2);
        list.append(reinterpret_cast<const char*>(&permissions), 2);
        append32(id);
    };
    constexpr quint32 NoId = 0xFFFFFFFF;
    append32(2);               // version
    entry(0x01, 6, NoId);      // the owner
    entry(0x02, 6, Other.uid); // the other user
    entry(0x04, 4, NoId);      // the group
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

    bool operator==(const FileState& other) const
    {
        return exists == other.exists && uid == other.uid && gid == other.gid &&
               mode == other.mode && links == other.links && attributes == other.attributes &&
               content == other.content;
    }
};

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
    if (::stat(name.constData(), &status) != 0)
        return state;
    state = {true, status.st_uid, status.st_gid, mode_t(status.st_mode & 07777), status.st_nlink,
             {},   ReadAll(path)};
    char names[4096];
    const ssize_t length = ::listxattr(name.constData(), names, sizeof names);
    for (ssize_t start = 0; start < length;) {
        const QByteArray attribute(names + start);
        char value[4096];
        const ssize_t size =
            ::getxattr(name.constData(), attribute.constData(), value, sizeof value);
        state.attributes.insert(attribute,
                                size < 0 ? QByteArray("<unreadable>") : QByteArray(value, size));
        start += attribute.size() + 1;
    }
    return state;
}

} // namespace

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
        {"another user's file in a sticky folder", Setup::StickyFolderOtherUsersFile, Disk::Large,
         "", ""},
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
    const QByteArray old = IsNearlyFull(disk) ? Records(200) : Records(20);
    const QByteArray text = [&] {
        switch (disk) {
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
    if (IsSmall(disk) && !qEnvironmentVariableIsSet(PrivateMountsVariable)) {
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
    if (IsSmall(disk)) {
        QVERIFY(QDir().mkdir(folder));
        const QByteArray mountPath = QFile::encodeName(folder);
        if (const QString problem = MountSmallDisk(mountPath); !problem.isEmpty())
            QSKIP(qPrintable(problem));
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

    const QString path = folder + (setup == Setup::LinkToOtherUsersFile ? QStringLiteral("/link")
                                                                        : QStringLiteral("/font"));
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
        QVERIFY2(QFileInfo::exists(REFUSING_FILE_SYSTEM), REFUSING_FILE_SYSTEM);
        refusing.insert("LD_PRELOAD", REFUSING_FILE_SYSTEM);
        // A sanitized build's runtime would otherwise insist on being loaded first.
        refusing.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") +
                                            QStringLiteral(":verify_asan_link_order=0"));
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (disk == Disk::RefusesNewName) {
            refusing.insert("PIXORANTE_TEST_REFUSED_NAME", path);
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
        const ChildRun run =
            RunSelf(asRoot ? QString() : setpriv, asRoot ? QStringList() : AsUser,
                    {QStringLiteral("keepsTheUsersFile:") + QTest::currentDataTag()},
                    SaveAsUserVariable, path, refusing);
        QVERIFY2(run.exitCode == 0 &&
                     run.output.contains("PASS   : ResultFileTests::keepsTheUsersFile"),
                 run.output.constData());
    }

    if (!failure.isEmpty()) {
        QCOMPARE(StateOf(font), before);
        QCOMPARE(StateOf(second), secondBefore);
        QCOMPARE(Entries(folder), entriesBefore);
        // Only the private disk has no other writer.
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

QTEST_GUILESS_MAIN(ResultFileTests)
#include "resultfile_tests.moc"
