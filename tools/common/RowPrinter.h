// Prints panel rows as lines for the command-line tools: one line per row, in
// the order the engine hands them over, as tab-separated text or JSON lines.
//
//   ids<TAB>time<TAB>message<TAB>source<TAB>destination<TAB>reference<TAB>sid
//   scanner<TAB>time<TAB>message<TAB>source
//   anomaly<TAB>time<TAB>message<TAB>pps/size<TAB>addresses
#pragma once

#include <atomic>
#include <cstdio>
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

// Backslash, tab, CR and LF written as \\, \t, \r, \n.
std::string EscapeTsv(std::string_view sz);
// A JSON string literal (quotes included); bytes that are not valid UTF-8 are
// written as \u00XX of their byte value.
std::string QuoteJson(std::string_view sz);

class CRowPrinter
{
public:
    enum Panel { kIds, kScanner, kAnomaly, kPanelCount };

    // bFlushEachRow: flush after every row (a live sensor's rows show at once).
    CRowPrinter(std::FILE* pOut, RowFormat format, bool bFlushEachRow = true);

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

    std::FILE* m_pOut;
    RowFormat m_format;
    bool m_bFlushEachRow;
    std::mutex m_mutex;  // one row is one line, whichever sensor sends it
    CPanelReceiver m_aReceivers[kPanelCount];
    std::atomic<unsigned long> m_anCount[kPanelCount] = {};
};

}  // namespace tarnwick
