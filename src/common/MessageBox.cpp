#include "common/MessageBox.h"

#include <unistd.h>

#include <atomic>

namespace tarnwick {
namespace {

CStderrMessageBox g_stderrBox;
std::atomic<CMessageBox*> g_pBox{&g_stderrBox};

}  // namespace

void CStderrMessageBox::Show(std::string_view szText, std::string_view szCaption)
{
    // One write() per box so that boxes of several sensors never interleave.
    std::string strLine;
    strLine.reserve(szCaption.size() + szText.size() + 3);
    strLine.append(szCaption).append(": ").append(szText).push_back('\n');
    const char* p = strLine.data();
    size_t nLeft = strLine.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, nLeft);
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

CMessageBox* SetMessageBox(CMessageBox* pBox)
{
    return g_pBox.exchange(pBox ? pBox : &g_stderrBox);
}

void ShowMessageBox(std::string_view szText, std::string_view szCaption)
{
    g_pBox.load()->Show(szText, szCaption);
}

}  // namespace tarnwick
