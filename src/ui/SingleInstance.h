// One running window per user: the first program to start listens on a local
// socket; a later one finds it there, asks it to come to the front, and ends.
// A socket file left behind by a program that crashed answers nobody, and is
// removed so that it does not block the next start.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tarnwick::ui {

class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    // strName: the socket's name; DefaultName() gives the program's own.
    explicit CSingleInstance(const QString& strName, QObject* pParent = nullptr);
    ~CSingleInstance() override;

    // "tarnwick-<user id>".
    static QString DefaultName();

    // True when no other instance answers: this one now listens (or, when
    // even that fails, runs unguarded). False when another one runs; it has
    // been asked to raise its window.
    bool Claim();

signals:
    // A later instance asked this one to show its window.
    void RaiseRequested();

private:
    QString m_strName;
    QLocalServer* m_pServer = nullptr;
};

}  // namespace tarnwick::ui
