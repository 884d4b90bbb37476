#include "mainform.h"
#include "mfunitstate.h"
#include "pictures.h"

#include <QFile>
#include <QTest>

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

QTEST_MAIN(StartupWorkTests)
#include "startupwork_tests.moc"
