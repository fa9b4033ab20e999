/*
 * Builds and compares the zero-separated text blocks of panel rows and passes them between
 * threads. MakeTextBlock sizes the block in one pass and fills it in a second. CompareRows reads
 * fields through BlockField. CRowQueue builds each block before taking m_mutex, then appends it
 * and updates the top-alert tally under the lock. Take swaps out the whole pending list.
 */
#include "ui/PanelRows.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarnwick {

namespace {

// A text as "%s" prints it: up to its first zero byte.
std::string_view CText(std::string_view sz)
{
    return sz.substr(0, sz.find('\0'));
}

}  // namespace

TextBlock MakeTextBlock(RowTexts aRow, size_t nFields)
{
    size_t nSize = 0;
    for (size_t i = 0; i < nFields && i < aRow.size(); ++i)
        nSize += CText(aRow[i]).size();
    // A "|" becomes a zero byte in place, so it needs no extra room. For example, "a|b" and "c"
    // with 2 fields take 4 + 2 = 6 bytes: a\0b\0c\0.
    nSize += nFields;  // one terminator after each field
    TextBlock pBlock(new char[nSize]);
    char* p = pBlock.get();
    for (size_t i = 0; i < nFields; ++i) {
        const std::string_view sz = i < aRow.size() ? CText(aRow[i]) : std::string_view();
        for (char c : sz)
            *p++ = c == '|' ? '\0' : c;
        *p++ = '\0';
    }
    return pBlock;
}

std::string_view BlockField(const char* pBlock, size_t i)
{
    const char* p = pBlock;
    for (; i > 0; --i)
        p += std::strlen(p) + 1;
    return std::string_view(p);
}

int CompareRows(const char* pBlock1, const char* pBlock2, int nSortKey, size_t nFields)
{
    const bool bDescending = nSortKey < 0;
    const size_t k = static_cast<size_t>(std::abs(nSortKey));
    if (k == 0 || k > nFields)
        return 0;
    const int nResult = BlockField(pBlock1, k - 1).compare(BlockField(pBlock2, k - 1));
    // A tie on Time (k 1) ends here. A tie on any other column falls back to Time ascending,
    // whatever bDescending is.
    if (k == 1 || nResult != 0)
        return bDescending ? -nResult : nResult;
    return BlockField(pBlock1, 0).compare(BlockField(pBlock2, 0));
}

void CRowQueue::AddRow(RowTexts aRow, int nSound)
{
    TextBlock pBlock = MakeTextBlock(aRow, m_nFields);
    std::lock_guard lock(m_mutex);
    m_aPending.push_back(std::move(pBlock));
    if (nSound == kTopAlertSound) {
        ++m_topAlerts.m_nCount;
        m_topAlerts.m_strLastMessage.assign(aRow.size() > 1 ? aRow[1] : std::string_view());
    }
    // Only the first row after a Take or SetWake calls fnWake, and it does so under the lock;
    // later rows rely on that same wake-up.
    if (m_bWakeDue && m_fnWake) {
        m_bWakeDue = false;
        m_fnWake();
    }
}

void CRowQueue::SetWake(std::function<void()> fnWake)
{
    std::lock_guard lock(m_mutex);
    m_fnWake = std::move(fnWake);
    m_bWakeDue = true;
}

std::vector<TextBlock> CRowQueue::Take()
{
    std::vector<TextBlock> aRows;
    std::lock_guard lock(m_mutex);
    aRows.swap(m_aPending);
    m_bWakeDue = true;
    return aRows;
}

CRowQueue::TopAlerts CRowQueue::TakeTopAlerts()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_topAlerts, TopAlerts());
}

}  // namespace tarnwick
