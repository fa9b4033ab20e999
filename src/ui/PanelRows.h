// The rows of the alert panels before they reach a window: the text block a
// panel keeps for each row, the panels' compare function over two blocks, and
// the queue through which capture threads hand rows to the user-interface
// thread. Plain C++, so the hand-off between threads is tested without Qt.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/TarnwickState.h"

namespace tarnwick {

// A row's fields one after the other, each followed by a zero byte.
using TextBlock = std::unique_ptr<char[]>;

// The block of "%s|%s|...|" (nFields times) formatted with the row's first
// nFields texts, every "|" then made a zero byte: a "|" inside a text splits
// it, and the later fields move one place on. A text ends at its first zero
// byte, as a C string would; a missing text counts as empty.
TextBlock MakeTextBlock(RowTexts aRow, size_t nFields);

// Field i of a block: i zero-terminated texts skipped from its start. A block
// made for nFields holds at least nFields fields; i must stay below that.
std::string_view BlockField(const char* pBlock, size_t i);

// The panels' order of two rows for a sort key (column + 1, negative for
// descending): the key's field compared as bytes, negated when descending; on
// a tie in any column but Time, the Time fields decide, always ascending. A
// key of 0 or beyond nFields (never made by a header click) makes rows equal.
int CompareRows(const char* pBlock1, const char* pBlock2, int nSortKey, size_t nFields);

// A panel's receiver as the engine sees it. Any number of capture threads add
// rows; each row's block is built on the adding thread and queued whole, so
// that one AddRow is one unit and a capture thread never waits on the window.
// The user-interface thread takes the queued rows in batches. The queue has
// no bound: rows are never dropped.
class CRowQueue final : public CRowReceiver
{
public:
    explicit CRowQueue(size_t nFields) : m_nFields(nFields) {}

    void AddRow(RowTexts aRow, int nSound) override;

    // fnWake is called on the adding thread when a row arrives and no wake-up
    // is due since the last Take, under the queue's lock: after SetWake({})
    // returns, the old function is never called again. It must only post.
    void SetWake(std::function<void()> fnWake);

    // Every row added since the last call, oldest first.
    std::vector<TextBlock> Take();

    size_t Fields() const { return m_nFields; }

    // Rows added with sound index kTopAlertSound (class level 4) since the
    // last call, and the message (second field) of the last of them.
    static constexpr int kTopAlertSound = 2;
    struct TopAlerts {
        size_t m_nCount = 0;
        std::string m_strLastMessage;
    };
    TopAlerts TakeTopAlerts();

private:
    const size_t m_nFields;
    std::mutex m_mutex;
    std::vector<TextBlock> m_aPending;
    bool m_bWakeDue = true;  // no wake-up sent since the last Take
    std::function<void()> m_fnWake;
    TopAlerts m_topAlerts;
};

}  // namespace tarnwick
