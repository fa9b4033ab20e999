/*
 * Routes ShowMessageBox either to the calling thread's message gate or to the process-wide box
 * held in a mutex-guarded slot. An empty slot stands for a default stderr box, made once and never
 * freed, like the slot. CScopedMessageBox installs a box and puts back the one it replaced when it
 * goes.
 */
#include "common/MessageBox.h"

#include <unistd.h>

#include "common/MessageGate.h"
#include "common/SharedSlot.h"

namespace tarnwick {
namespace {

// The installed box. Never destroyed: a worker left running at exit may
// still show a box while static objects are torn down.
CSharedSlot<CMessageBox>& InstalledBox()
{
    static auto* const s_pSlot = new CSharedSlot<CMessageBox>();
    return *s_pSlot;
}

const std::shared_ptr<CMessageBox>& DefaultBox()
{
    // A leaked shared_ptr gives every caller the same default box and keeps it alive through
    // static destruction.
    static auto* const s_pBox = new std::shared_ptr<CMessageBox>(std::make_shared<CStderrMessageBox>());
    return *s_pBox;
}

}  // namespace

void CStderrMessageBox::Show(std::string_view szText, std::string_view szCaption)
{
    // One write() per box so that boxes of several sensors never interleave.
    std::string strLine;
    strLine.reserve(szCaption.size() + szText.size() + 3);
    // The 3 reserved extra bytes are ": " and the line feed.
    strLine.append(szCaption).append(": ").append(szText).push_back('\n');
    const char* p = strLine.data();
    size_t nLeft = strLine.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, nLeft);
        // A failed or zero-byte write ends the loop and the rest of the line is dropped.
        if (n <= 0)
            break;
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
}

void CMessageRecorder::Show(std::string_view szText, std::string_view szCaption)
{
    std::lock_guard lock(m_mutex);
    m_aMessages.push_back({std::string(szText), std::string(szCaption)});
}

std::vector<CMessageRecorder::Message> CMessageRecorder::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_aMessages;
}

void CMessageRecorder::Clear()
{
    std::lock_guard lock(m_mutex);
    m_aMessages.clear();
}

std::shared_ptr<CMessageBox> SetMessageBox(std::shared_ptr<CMessageBox> pBox)
{
    // A null argument installs the default, so the slot is empty only before the first call; the
    // returned previous box may still be null.
    return InstalledBox().exchange(pBox ? std::move(pBox) : DefaultBox());
}

std::shared_ptr<CMessageBox> CurrentMessageBox()
{
    std::shared_ptr<CMessageBox> pBox = InstalledBox().load();
    // Before any SetMessageBox the slot is empty and the default answers.
    return pBox ? pBox : DefaultBox();
}

void ShowMessageBox(std::string_view szText, std::string_view szCaption)
{
    // A gate on this thread takes over, and may show nothing or return before the box is
    // dismissed.
    if (CMessageGate* pGate = CMessageGate::Current()) {
        pGate->Show(szText, szCaption);
        return;
    }
    CurrentMessageBox()->Show(szText, szCaption);
}

CScopedMessageBox::CScopedMessageBox(std::shared_ptr<CMessageBox> pBox) : m_pPrevious(SetMessageBox(std::move(pBox)))
{
}

CScopedMessageBox::CScopedMessageBox(CMessageBox* pBox)
    : CScopedMessageBox(pBox ? Unowned(*pBox) : std::shared_ptr<CMessageBox>())
{
}

CScopedMessageBox::~CScopedMessageBox()
{
    // A previous value that was empty comes back as the default box.
    SetMessageBox(std::move(m_pPrevious));
}

}  // namespace tarnwick
