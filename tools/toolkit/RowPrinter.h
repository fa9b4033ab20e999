// Prints panel rows as lines for the command-line tools: one line per row, in
// the order the engine hands them over, as tab-separated text or JSON lines.
// Rows are counted once they have reached the output; the first write error
// stops the printing.
//
//   ids<TAB>time<TAB>message<TAB>source<TAB>destination<TAB>reference<TAB>sid
//   scanner<TAB>time<TAB>message<TAB>source
//   anomaly<TAB>time<TAB>message<TAB>pps/size<TAB>addresses
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/TarnwickState.h"

namespace tarnwick {

enum class RowFormat { Tsv, Jsonl };

// "tsv" or "jsonl"; returns 0 for any other text.
int ParseRowFormat(std::string_view sz, RowFormat& format);

// Appends sz with backslash, tab, CR and LF written as \\, \t, \r, \n.
void AppendTsv(std::string& strOut, std::string_view sz);
// Appends sz as a JSON string literal (quotes included); bytes that are not
// valid UTF-8 are written as \u00XX of their byte value.
void AppendJson(std::string& strOut, std::string_view sz);

class CRowPrinter
{
public:
    enum Panel { kIds, kScanner, kAnomaly, kPanelCount };

    // Rows go to the descriptor nFd. bFlushEachRow: write every row at once (a
    // live sensor's rows show as they come); otherwise rows are gathered and
    // written in blocks, and Flush writes the rest.
    CRowPrinter(int nFd, RowFormat format, bool bFlushEachRow = true);
    ~CRowPrinter();
    CRowPrinter(const CRowPrinter&) = delete;
    CRowPrinter& operator=(const CRowPrinter&) = delete;

    // The receivers to register as the three panels.
    CRowReceiver* Ids() { return &m_aReceivers[kIds]; }
    CRowReceiver* Scanner() { return &m_aReceivers[kScanner]; }
    CRowReceiver* Anomaly() { return &m_aReceivers[kAnomaly]; }
    // Registers the three receivers in state; the printer must outlive
    // every sensor that can reach them.
    void Register(CTarnwickState& state);
    // Registers them as owners of pPrinter: a worker still adding a row keeps
    // the printer alive.
    static void Register(const std::shared_ptr<CRowPrinter>& pPrinter, CTarnwickState& state);
    void Unregister(CTarnwickState& state);

    // Writes the rows gathered so far. Returns 1 when every row made so far
    // has been written.
    int Flush();
    // The errno of the write that failed, 0 while none has; EPIPE when the
    // reader went away.
    int WriteError() const { return m_nWriteError.load(); }
    // fnOnError runs once, on the thread whose write failed, before the
    // failing row's call returns. Set it before rows come.
    void SetWriteErrorHandler(std::function<void()> fnOnError) { m_fnOnError = std::move(fnOnError); }

    // Rows of the panel written to the output.
    unsigned long Count(Panel nPanel) const { return m_anCount[nPanel].load(); }
    // The line for one row of a panel, without the line feed.
    std::string FormatRow(Panel nPanel, RowTexts aRow) const;

private:
    class CPanelReceiver : public CRowReceiver
    {
    public:
        CPanelReceiver() = default;
        void Bind(CRowPrinter* pPrinter, Panel nPanel)
        {
            m_pPrinter = pPrinter;
            m_nPanel = nPanel;
        }
        void AddRow(RowTexts aRow, int nSound) override;

    private:
        CRowPrinter* m_pPrinter = nullptr;
        Panel m_nPanel = kIds;
    };

    void Print(Panel nPanel, RowTexts aRow);
    // Writes m_strPending; counts the rows that reached the output. With m_mutex held.
    int WritePending();

    int m_nFd;
    RowFormat m_format;
    bool m_bFlushEachRow;
    std::mutex m_mutex;  // one row is one line, whichever sensor sends it
    std::string m_strPending;
    // The rows in m_strPending: where each ends, and its panel.
    std::vector<std::pair<size_t, Panel>> m_aPendingRows;
    std::function<void()> m_fnOnError;
    std::atomic<int> m_nWriteError{0};
    CPanelReceiver m_aReceivers[kPanelCount];
    std::atomic<unsigned long> m_anCount[kPanelCount] = {};
};

}  // namespace tarnwick
