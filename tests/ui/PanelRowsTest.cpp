// The panels' rows before they reach a window: text blocks and their "|"
// splitting, the compare function's corner cases, and the queue that takes
// rows from several capture threads at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/PanelRows.h"

namespace tarnwick {
namespace {

// Copies the first nFields fields of the block into strings, so that a whole row compares with
// EXPECT_EQ and a failure prints every field. Callers pass the same count the block was made with.
std::vector<std::string> Fields(const TextBlock& pBlock, size_t nFields)
{
    std::vector<std::string> a;
    for (size_t i = 0; i < nFields; ++i)
        a.emplace_back(BlockField(pBlock.get(), i));
    return a;
}

TextBlock Block(std::vector<std::string_view> aTexts, size_t nFields)
{
    return MakeTextBlock(aTexts, nFields);
}

TEST(PanelRows, TextBlocksSplitAtBarsAndIgnoreFurtherTexts)
{
    using namespace std::string_view_literals;
    struct Case {
        const char* m_szName;
        std::vector<std::string_view> m_aTexts;
        size_t m_nFields;
        std::vector<std::string> m_aExpected;
    };
    // Traced for two cases. In "a bar shifts", the 4 fields come from "10:00:00", then "a" and "b"
    // split from "a|b", then "src". That pushes "dst" past the count. In "two bars", "|x|" yields
    // "" and "x" and fills all 3 fields, so "s" is dropped. The zero-byte case uses an sv literal
    // so the view still holds "\0here" and the cut is made by the block.
    const Case aCases[] = {
        {"alert row: texts 4 and 5 ignored", {"10:00:00", "probe", "1.2.3.4/80", "5.6.7.8/90", "ref", "1"}, 4,
         {"10:00:00", "probe", "1.2.3.4/80", "5.6.7.8/90"}},
        {"scanner row", {"10:00:00", "probe", "1.2.3.4/80"}, 3, {"10:00:00", "probe", "1.2.3.4/80"}},
        {"a bar shifts the later fields", {"10:00:00", "a|b", "src", "dst"}, 4, {"10:00:00", "a", "b", "src"}},
        {"two bars", {"t", "|x|", "s"}, 3, {"t", "", "x"}},
        {"a text ends at a zero byte", {"10:00:00", "cut\0here"sv, "src"}, 3, {"10:00:00", "cut", "src"}},
        {"missing texts are empty", {"10:00:00"}, 3, {"10:00:00", "", ""}},
        {"empty texts", {"", "", "", ""}, 4, {"", "", "", ""}},
    };
    for (const Case& c : aCases) {
        // Names the failing case in the assertion message, since one loop checks every case.
        SCOPED_TRACE(c.m_szName);
        EXPECT_EQ(Fields(Block(c.m_aTexts, c.m_nFields), c.m_nFields), c.m_aExpected);
    }
}

TEST(PanelRows, CompareRowsCornerCases)
{
    struct Case {
        std::vector<std::string_view> m_aRow1, m_aRow2;
        int m_nKey;
        int m_nSign;  // expected sign of the result
    };
    // As the cases use it, the key's sign gives the direction and its magnitude is the 1-based
    // column. A key of 0, or one whose magnitude exceeds the 4 columns, gives 0. A negative result
    // puts row 1 first. Ties fall back to time ascending whatever the key's sign. Text order makes
    // "100/60" less than "50/60" ('1' < '5'). 0xC3 is above 'z' because bytes are compared
    // unsigned.
    const Case aCases[] = {
        {{"23:59:59"}, {"00:00:05"}, -1, -1},                      // descending time: the evening row first
        {{"23:59:59"}, {"00:00:05"}, 1, 1},                        // ascending
        {{"10:00:00", "", "100/60"}, {"09:00:00", "", "50/60"}, 3, -1},  // numbers compared as text
        {{"10:00:00", "same"}, {"09:00:00", "same"}, 2, 1},        // tie: time ascending
        {{"10:00:00", "same"}, {"09:00:00", "same"}, -2, 1},       // ... also when descending
        {{"10:00:00", "b"}, {"09:00:00", "a"}, -2, -1},            // descending message
        {{"10:00:00", "\xc3\xa9"}, {"10:00:00", "z"}, 2, 1},       // bytes compare unsigned
        {{"10:00:00", "a"}, {"09:00:00", "b"}, 0, 0},              // no key
        {{"10:00:00", "a"}, {"09:00:00", "b"}, 5, 0},              // key beyond the columns
        {{"10:00:00", "a"}, {"09:00:00", "b"}, -5, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << c.m_aRow1[0] << " vs " << c.m_aRow2[0] << " key " << c.m_nKey);
        // Both blocks are temporaries that live to the end of this statement, so the raw pointers
        // from get() stay valid during the call.
        const int nResult = CompareRows(Block(c.m_aRow1, 4).get(), Block(c.m_aRow2, 4).get(), c.m_nKey, 4);
        // Only the sign is checked: any positive value maps to 1 and any negative one to -1.
        EXPECT_EQ((nResult > 0) - (nResult < 0), c.m_nSign);
    }
}

// Several threads add rows while another takes them, as the window does:
// every row arrives once, whole, in each thread's order, and the wake-up
// comes at most once per take.
TEST(PanelRows, QueueTakesRowsFromSeveralThreadsWhole)
{
    constexpr int kThreads = 4;
    constexpr int kRowsEach = 20000;
    CRowQueue queue(4);
    std::mutex mutex;
    std::condition_variable cv;
    int nWakes = 0;
    // The wake runs on the adding thread. It counts under the mutex and notifies, so the taking
    // loop below can tell a new wake from one it has already seen.
    queue.SetWake([&] {
        std::lock_guard lock(mutex);
        ++nWakes;
        cv.notify_one();
    });

    std::atomic<int> nDone{0};
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t) {
        aThreads.emplace_back([&, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                const std::string strId = std::to_string(t) + "-" + std::to_string(i);
                // Every field carries the thread and sequence id, so a torn or mixed row shows up.
                // The fifth text lies beyond the queue's 4 fields.
                const std::string a[] = {"T" + strId, "M" + strId, "S" + strId, "D" + strId, "ignored"};
                const std::string_view aRow[] = {a[0], a[1], a[2], a[3], a[4]};
                queue.AddRow(aRow, 0);
            }
            ++nDone;
        });
    }

    std::map<int, int> nextSeq;  // thread -> next sequence number expected
    int nRows = 0, nTakes = 0, nWakesSeen = 0;
    while (nRows < kThreads * kRowsEach) {
        {
            std::unique_lock lock(mutex);
            // The 5 ms bound keeps the loop taking even without a wake. The predicate ends the
            // wait early once a new wake has come or every producer has finished.
            cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return nWakes > nWakesSeen || nDone == kThreads; });
            nWakesSeen = nWakes;
        }
        ++nTakes;
        for (const TextBlock& pBlock : queue.Take()) {
            const std::vector<std::string> aFields = Fields(pBlock, 4);
            // For "T2-17", strId is "2-17". stoi reads 2 and stops at '-', and the text after '-'
            // gives 17.
            const std::string strId = aFields[0].substr(1);
            ASSERT_EQ(aFields, (std::vector<std::string>{"T" + strId, "M" + strId, "S" + strId, "D" + strId}));
            const int nThread = std::stoi(strId);
            const int nSeq = std::stoi(strId.substr(strId.find('-') + 1));
            ASSERT_EQ(nSeq, nextSeq[nThread]) << strId;
            nextSeq[nThread] = nSeq + 1;
            ++nRows;
        }
        // At most one wake per take, plus one that may be pending for rows not yet taken.
        ASSERT_LE(nWakesSeen, nTakes + 1);
    }
    for (std::thread& thread : aThreads)
        thread.join();
    // All producers are joined and every row was counted, so a further take finds nothing.
    EXPECT_TRUE(queue.Take().empty());
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextSeq[t], kRowsEach);
}

TEST(PanelRows, QueueWakesOncePerTakeAndNeverAfterTheWakeIsCleared)
{
    CRowQueue queue(3);
    int nWakes = 0;
    queue.SetWake([&] { ++nWakes; });
    const std::string_view aRow[] = {"10:00:00", "m", "s"};
    // Only the first add after a take wakes; the second add before any take leaves nWakes at 1.
    queue.AddRow(aRow, 0);
    queue.AddRow(aRow, 0);
    EXPECT_EQ(nWakes, 1);
    EXPECT_EQ(queue.Take().size(), 2u);
    queue.AddRow(aRow, 0);
    EXPECT_EQ(nWakes, 2);

    // Take is called first so that the next add would otherwise wake.
    queue.SetWake({});
    queue.Take();
    queue.AddRow(aRow, 0);
    EXPECT_EQ(nWakes, 2);
    EXPECT_EQ(queue.Take().size(), 1u);  // rows still arrive
}

}  // namespace
}  // namespace tarnwick
