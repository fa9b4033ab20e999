// The engine's message boxes on Qt: boxes of several worker threads shown on
// the user-interface thread one after another, each worker waiting for its
// own; a box of the user-interface thread itself; and shut-down, which lets
// every waiting worker go and writes the boxes to standard error.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "ui/QtMessageBox.h"

using namespace tarnwick;
using namespace tarnwick::ui;

class QtMessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void workersBoxesComeOneAfterAnother();
    void boxOfTheUserInterfaceThread();
    void shutdownLetsWaitingWorkersGo();
};

namespace {

std::vector<QMessageBox*> VisibleBoxes()
{
    std::vector<QMessageBox*> aBoxes;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            aBoxes.push_back(pBox);
    }
    return aBoxes;
}

// Standard error into a file for the lifetime of the object.
class CStderrCapture
{
public:
    CStderrCapture() : m_strPath(m_dir.Path() + "/stderr")
    {
        std::fflush(stderr);
        m_fdSaved = ::dup(STDERR_FILENO);
        std::FILE* pFile = std::fopen(m_strPath.c_str(), "w");
        ::dup2(::fileno(pFile), STDERR_FILENO);
        std::fclose(pFile);
    }
    ~CStderrCapture() { Restore(); }
    std::string Restore()
    {
        if (m_fdSaved >= 0) {
            std::fflush(stderr);
            ::dup2(m_fdSaved, STDERR_FILENO);
            ::close(m_fdSaved);
            m_fdSaved = -1;
        }
        return test::ReadFile(m_strPath);
    }

private:
    test::CTempDir m_dir;
    std::string m_strPath;
    int m_fdSaved = -1;
};

}  // namespace

void QtMessageBoxTest::workersBoxesComeOneAfterAnother()
{
    auto pBox = std::make_shared<CQtMessageBox>();
    constexpr int kWorkers = 4;
    std::atomic<int> anReturned[kWorkers] = {};
    std::atomic<int> nReturned{0};
    std::vector<std::thread> aWorkers;
    for (int i = 0; i < kWorkers; ++i) {
        aWorkers.emplace_back([&, i, pBox] {
            pBox->Show("box " + std::to_string(i), "Worker");
            anReturned[i].store(1);
            nReturned.fetch_add(1);
        });
    }
    // The user: runs inside the boxes' own event loops, looks at what is on
    // the screen and dismisses a box once it has been up for a few ticks
    // (time for the other workers' boxes to pile up, if they would).
    size_t nMostAtOnce = 0;
    int nTicksUp = 0;
    std::set<QString> aSeen;
    std::vector<int> aWaitingWhileUp;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        const std::vector<QMessageBox*> aBoxes = VisibleBoxes();
        nMostAtOnce = std::max(nMostAtOnce, aBoxes.size());
        if (aBoxes.empty() || ++nTicksUp < 3)
            return;
        nTicksUp = 0;
        QMessageBox* pShown = aBoxes.front();
        if (pShown->windowTitle() != QStringLiteral("Worker") || pShown->buttons().size() != 1)
            return;
        aSeen.insert(pShown->text());
        aWaitingWhileUp.push_back(anReturned[pShown->text().mid(4).toInt()].load());
        pShown->button(QMessageBox::Ok)->click();
    });
    user.start(10);
    QTRY_COMPARE_WITH_TIMEOUT(nReturned.load(), kWorkers, 20000);
    user.stop();
    for (std::thread& worker : aWorkers)
        worker.join();
    QCOMPARE(nMostAtOnce, size_t(1));
    QCOMPARE(int(aSeen.size()), kWorkers);
    QCOMPARE(aWaitingWhileUp, std::vector<int>(kWorkers, 0));  // each worker waited for its box
    pBox->Shutdown();
}

void QtMessageBoxTest::boxOfTheUserInterfaceThread()
{
    CQtMessageBox box;
    QString strShown;
    QTimer::singleShot(0, this, [&] {
        const std::vector<QMessageBox*> aBoxes = VisibleBoxes();
        QCOMPARE(aBoxes.size(), size_t(1));
        strShown = aBoxes.front()->windowTitle() + '/' + aBoxes.front()->text();
        aBoxes.front()->button(QMessageBox::Ok)->click();
    });
    box.Show("Error Parse Signature From rule File", "ParseSignatureFromRuleFile() returns error");
    QCOMPARE(strShown, QStringLiteral("ParseSignatureFromRuleFile() returns error/Error Parse Signature From rule File"));
    box.Shutdown();
}

void QtMessageBoxTest::shutdownLetsWaitingWorkersGo()
{
    CStderrCapture capture;
    auto pBox = std::make_shared<CQtMessageBox>();
    std::atomic<int> nReturned{0};
    std::vector<std::thread> aWorkers;
    for (int i = 0; i < 3; ++i) {
        aWorkers.emplace_back([&, i, pBox] {
            pBox->Show("queued " + std::to_string(i), "Error");
            nReturned.fetch_add(1);
        });
    }
    // Shut-down comes while the first box is up and the other two wait
    // behind it.
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (VisibleBoxes().size() == 1)
            pBox->Shutdown();
    });
    user.start(10);
    QTRY_COMPARE_WITH_TIMEOUT(nReturned.load(), 3, 20000);
    user.stop();
    for (std::thread& worker : aWorkers)
        worker.join();
    QTRY_COMPARE(VisibleBoxes().size(), size_t(0));
    // A box after shut-down is not shown and does not wait, on any thread.
    std::thread([pBox] { pBox->Show("late worker", "Error"); }).join();
    pBox->Show("late window", "Error");
    QCOMPARE(VisibleBoxes().size(), size_t(0));
    const std::string strErr = capture.Restore();
    for (const char* szLine : {"Error: queued 0\n", "Error: queued 1\n", "Error: queued 2\n", "Error: late worker\n",
                               "Error: late window\n"})
        QVERIFY2(strErr.find(szLine) != std::string::npos, szLine);
}

QTEST_MAIN(QtMessageBoxTest)
#include "QtMessageBoxTest.moc"
