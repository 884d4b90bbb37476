#include "mainform.h"
#include "mfunitstate.h"
#include "pictures.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

namespace {

// The shared libraries of Qt's image-format plugins that this process has
// loaded so far.
QStringList LoadedImageFormatPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read /proc/self/maps")};
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at >= 0 && !plugins.contains(QString::fromLocal8Bit(line.mid(at))))
            plugins.append(QString::fromLocal8Bit(line.mid(at)));
    }
    return plugins;
}

} // namespace

// Work that the window's start-up must not do.
class StartupWorkTests : public QObject
{
    Q_OBJECT

private slots:
    void windowReadsItsPicturesWithoutImagePlugins();
    void unreadablePictureEndsTheProgramWithItsName();
};

// Reading a picture without naming its format makes Qt load every image-format
// plugin (and the libraries behind them) to probe it: time and memory that the
// window's own BMP and PNG pictures never need.
void StartupWorkTests::windowReadsItsPicturesWithoutImagePlugins()
{
    QCOMPARE(LoadedImageFormatPlugins(), QStringList());
    MfUnitState state;
    TMainForm form(state);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(LoadedImageFormatPlugins(), QStringList());
    QVERIFY(!form.sbPaint->icon().isNull());
    QCOMPARE(form.windowIcon().availableSizes().size(), 3);
    QVERIFY(!ReadPicture(QStringLiteral(":/pencil.bmp")).isNull());
}

// A picture of the program's own that cannot be read would otherwise leave a
// blank button with no word; this test runs itself to see the program end.
void StartupWorkTests::unreadablePictureEndsTheProgramWithItsName()
{
    const QString missing = QStringLiteral(":/missing-arrow.bmp");
    if (qEnvironmentVariableIsSet("PIXORANTE_READ_PICTURE")) {
        ReadPicture(qEnvironmentVariable("PIXORANTE_READ_PICTURE"));
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PIXORANTE_READ_PICTURE"), missing);
    environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setChildProcessModifier([] {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("unreadablePictureEndsTheProgramWithItsName")});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const qsizetype fatal = output.indexOf("QFATAL");
    QVERIFY2(fatal >= 0, output.constData());
    const QByteArray fatalLine = output.mid(fatal, output.indexOf('\n', fatal) - fatal);
    QVERIFY2(fatalLine.contains(missing.toUtf8()), output.constData());
}

QTEST_MAIN(StartupWorkTests)
#include "startupwork_tests.moc"
