// One running window per user: a second start finds the first and asks it to
// raise its window; a socket left by a crashed program blocks nothing.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "ui/SingleInstance.h"

using namespace tarnwick::ui;

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void secondStartRaisesTheFirst();
    void staleSocketDoesNotBlockTheNextStart();
};

namespace {

QString UniqueName(const char* szWhat)
{
    return QStringLiteral("tarnwick-test-%1-%2").arg(::getpid()).arg(QLatin1String(szWhat));
}

}  // namespace

void SingleInstanceTest::secondStartRaisesTheFirst()
{
    const QString strName = UniqueName("second");
    CSingleInstance first(strName);
    QSignalSpy raised(&first, &CSingleInstance::RaiseRequested);
    QVERIFY(first.Claim());
    for (int nStart = 1; nStart <= 2; ++nStart) {
        CSingleInstance later(strName);
        QVERIFY(!later.Claim());
        QTRY_COMPARE(raised.count(), nStart);
    }
}

void SingleInstanceTest::staleSocketDoesNotBlockTheNextStart()
{
    const QString strName = UniqueName("stale");
    // What a crashed program leaves: the socket file, with nobody listening.
    const QByteArray path = QDir(QDir::tempPath()).filePath(strName).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));

    CSingleInstance next(strName);
    QSignalSpy raised(&next, &CSingleInstance::RaiseRequested);
    QVERIFY(next.Claim());
    // It listens: the start after it is turned away.
    CSingleInstance later(strName);
    QVERIFY(!later.Claim());
    QTRY_COMPARE(raised.count(), 1);
}

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
