#include "ui/QtMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick::ui {
namespace {

struct Request {
    std::string m_strText;
    std::string m_strCaption;
    bool m_bDone = false;  // under Shared::m_mutex
};

// Runs one box modally; returns when it was dismissed or closed.
void RunBox(const std::string& strText, const std::string& strCaption, QMessageBox** ppCurrent)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(strCaption), QString::fromStdString(strText),
                    QMessageBox::Ok);
    QMessageBox* const pOuter = *ppCurrent;
    *ppCurrent = &box;
    box.exec();
    *ppCurrent = pOuter;
}

}  // namespace

struct CQtMessageBox::Shared {
    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    std::deque<std::shared_ptr<Request>> m_aQueue;
    bool m_bClosed = false;
    // Set at construction; used only while the box is not closed, which the
    // owner guarantees the application outlives.
    QObject* m_pContext = nullptr;
    std::thread::id m_uiThread;
    // User-interface thread only.
    bool m_bShowing = false;
    QMessageBox* m_pCurrent = nullptr;

    static void WriteToStderr(std::string_view szText, std::string_view szCaption)
    {
        CStderrMessageBox().Show(szText, szCaption);
    }

    // User-interface thread: shows the queued boxes one at a time. A pump
    // that runs inside a box's own event loop leaves the queue to the outer
    // one, so that boxes never pile up on each other.
    static void Pump(const std::shared_ptr<Shared>& pShared)
    {
        if (pShared->m_bShowing)
            return;
        pShared->m_bShowing = true;
        for (;;) {
            std::shared_ptr<Request> pRequest;
            {
                std::lock_guard lock(pShared->m_mutex);
                if (pShared->m_bClosed || pShared->m_aQueue.empty())
                    break;
                pRequest = pShared->m_aQueue.front();
            }
            RunBox(pRequest->m_strText, pRequest->m_strCaption, &pShared->m_pCurrent);
            {
                std::lock_guard lock(pShared->m_mutex);
                if (!pShared->m_aQueue.empty() && pShared->m_aQueue.front() == pRequest)
                    pShared->m_aQueue.pop_front();
                pRequest->m_bDone = true;
            }
            pShared->m_cvDone.notify_all();
        }
        pShared->m_bShowing = false;
    }
};

CQtMessageBox::CQtMessageBox() : m_pShared(std::make_shared<Shared>())
{
    m_pShared->m_pContext = QCoreApplication::instance();
    m_pShared->m_uiThread = std::this_thread::get_id();
    if (!m_pShared->m_pContext)
        m_pShared->m_bClosed = true;
}

CQtMessageBox::~CQtMessageBox() = default;

void CQtMessageBox::Show(std::string_view szText, std::string_view szCaption)
{
    const std::shared_ptr<Shared>& pShared = m_pShared;
    if (std::this_thread::get_id() == pShared->m_uiThread) {
        bool bClosed = false;
        {
            std::lock_guard lock(pShared->m_mutex);
            bClosed = pShared->m_bClosed;
        }
        if (bClosed)
            Shared::WriteToStderr(szText, szCaption);
        else
            RunBox(std::string(szText), std::string(szCaption), &pShared->m_pCurrent);
        return;
    }

    auto pRequest = std::make_shared<Request>();
    pRequest->m_strText = szText;
    pRequest->m_strCaption = szCaption;
    std::unique_lock lock(pShared->m_mutex);
    if (pShared->m_bClosed) {
        lock.unlock();
        Shared::WriteToStderr(szText, szCaption);
        return;
    }
    pShared->m_aQueue.push_back(pRequest);
    // Posted under the lock: Shutdown, which comes before the application
    // goes, cannot slip in between the test above and the post.
    QMetaObject::invokeMethod(
        pShared->m_pContext, [pShared] { Shared::Pump(pShared); }, Qt::QueuedConnection);
    pShared->m_cvDone.wait(lock, [&] { return pRequest->m_bDone || pShared->m_bClosed; });
}

void CQtMessageBox::Shutdown()
{
    std::deque<std::shared_ptr<Request>> aUnshown;
    {
        std::lock_guard lock(m_pShared->m_mutex);
        if (m_pShared->m_bClosed)
            return;
        m_pShared->m_bClosed = true;
        aUnshown.swap(m_pShared->m_aQueue);
    }
    m_pShared->m_cvDone.notify_all();
    // The box up now stays where the user sees it only while the
    // application lives; it goes to standard error with the ones never shown.
    if (std::this_thread::get_id() == m_pShared->m_uiThread && m_pShared->m_pCurrent)
        m_pShared->m_pCurrent->reject();
    for (const std::shared_ptr<Request>& pRequest : aUnshown)
        Shared::WriteToStderr(pRequest->m_strText, pRequest->m_strCaption);
}

}  // namespace tarnwick::ui
