/*
 * Claim first tries to reach a running instance under the name; a connection within a second means
 * one runs, and it is sent the raise line. Otherwise any leftover socket file is removed and the
 * server listens with user-only access. Each incoming connection then becomes one RaiseRequested
 * signal.
 */
#include "ui/SingleInstance.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace tarnwick::ui {

namespace {

constexpr int kConnectWait = 1000;  // milliseconds
constexpr char kRaise[] = "raise\n";

}  // namespace

CSingleInstance::CSingleInstance(const QString& strName, QObject* pParent) : QObject(pParent), m_strName(strName) {}

CSingleInstance::~CSingleInstance() = default;

QString CSingleInstance::DefaultName()
{
    return QStringLiteral("tarnwick-%1").arg(::getuid());
}

bool CSingleInstance::Claim()
{
    QLocalSocket socket;
    socket.connectToServer(m_strName);
    if (socket.waitForConnected(kConnectWait)) {
        socket.write(kRaise);
        socket.waitForBytesWritten(kConnectWait);
        socket.disconnectFromServer();
        return false;
    }
    // Nobody answers: whatever file carries the name is stale.
    QLocalServer::removeServer(m_strName);
    m_pServer = new QLocalServer(this);
    // Only the same user can connect to the socket.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(m_strName)) {
        qDebug() << "single instance:" << m_pServer->errorString();
        return true;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection; each one raises the window once, and what the client
        // sends is never read.
        while (QLocalSocket* pClient = m_pServer->nextPendingConnection()) {
            connect(pClient, &QLocalSocket::disconnected, pClient, &QObject::deleteLater);
            emit RaiseRequested();
        }
    });
    return true;
}

}  // namespace tarnwick::ui
