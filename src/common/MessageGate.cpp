#include "common/MessageGate.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/MessageBox.h"

namespace tarnwick {
namespace {

thread_local CMessageGate* t_pGate = nullptr;

// The boxes up now, by caption and text, across all gates. Never destroyed:
// a box's own thread may end after static objects are gone.
struct OpenBoxes {
    std::mutex m_mutex;
    std::set<std::string> m_aKinds;
};

OpenBoxes& TheOpenBoxes()
{
    static auto* const s_pOpen = new OpenBoxes();
    return *s_pOpen;
}

bool TakeKind(const std::string& strKind)
{
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard lock(open.m_mutex);
    return open.m_aKinds.insert(strKind).second;
}

void ReleaseKind(const std::string& strKind)
{
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard lock(open.m_mutex);
    open.m_aKinds.erase(strKind);
}

}  // namespace

struct CMessageGate::Shared {
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bClosed = false;
};

CMessageGate::CMessageGate() : m_pShared(std::make_shared<Shared>()) {}

CMessageGate::~CMessageGate() = default;

void CMessageGate::Close()
{
    {
        std::lock_guard lock(m_pShared->m_mutex);
        m_pShared->m_bClosed = true;
    }
    m_pShared->m_cv.notify_all();
}

int CMessageGate::Closed() const
{
    std::lock_guard lock(m_pShared->m_mutex);
    return m_pShared->m_bClosed ? 1 : 0;
}

int CMessageGate::Show(std::string_view szText, std::string_view szCaption)
{
    if (Closed())
        return 0;
    std::string strKind;
    strKind.append(szCaption).push_back('\n');
    strKind.append(szText);
    if (!TakeKind(strKind))
        return 0;

    // The box is shown on a thread of its own, so that the worker can stop
    // waiting for it; the thread holds all it uses.
    struct Pending {
        std::shared_ptr<CMessageBox> m_pBox = CurrentMessageBox();
        std::string m_strText;
        std::string m_strCaption;
        std::string m_strKind;
        bool m_bDone = false;  // under the gate's mutex
    };
    auto pPending = std::make_shared<Pending>();
    pPending->m_strText = szText;
    pPending->m_strCaption = szCaption;
    pPending->m_strKind = std::move(strKind);
    const auto showAndRelease = [pPending, pShared = m_pShared] {
        pPending->m_pBox->Show(pPending->m_strText, pPending->m_strCaption);
        ReleaseKind(pPending->m_strKind);
        {
            std::lock_guard lock(pShared->m_mutex);
            pPending->m_bDone = true;
        }
        pShared->m_cv.notify_all();
    };
    try {
        std::thread(showAndRelease).detach();
    } catch (const std::system_error&) {
        // No thread to spare: show it here and wait for it, as any box would.
        showAndRelease();
        return 1;
    }
    std::unique_lock lock(m_pShared->m_mutex);
    m_pShared->m_cv.wait(lock, [&] { return pPending->m_bDone || m_pShared->m_bClosed; });
    return pPending->m_bDone ? 1 : 0;
}

CMessageGate* CMessageGate::Current()
{
    return t_pGate;
}

CMessageGate::CScope::CScope(CMessageGate& gate) : m_pPrevious(std::exchange(t_pGate, &gate)) {}

CMessageGate::CScope::~CScope()
{
    t_pGate = m_pPrevious;
}

}  // namespace tarnwick
