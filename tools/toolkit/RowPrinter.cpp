/*
 * Turns rows handed to three panel receivers into text lines, either tab-separated or one JSON
 * object per line, and writes them to a file descriptor. Each receiver forwards AddRow to Print.
 * Under the mutex, Print formats the row into m_strPending and records where the row ends and its
 * panel. It writes the block when per-row flushing is on or the block reaches 64 KiB. WritePending
 * loops over write, counts only the rows whose whole line went out, clears the block and stores
 * the errno, so later Print and Flush calls do nothing.
 */
#include "toolkit/RowPrinter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarnwick {
namespace {

// Rows gathered before a block is written.
constexpr size_t kBlockSize = 64 * 1024;

// The panel name starts each line. The number of keys sets the number of fields: missing texts
// come out empty and extra texts are dropped.
struct PanelLayout {
    const char* m_szName;
    std::vector<const char*> m_aszFields;  // JSON keys, in row order
};

// Indexed by CRowPrinter::Panel, so the order must stay kIds, kScanner, kAnomaly.
const PanelLayout s_aLayouts[] = {
    {"ids", {"time", "message", "source", "destination", "reference", "sid"}},
    {"scanner", {"time", "message", "source"}},
    {"anomaly", {"time", "message", "rate_size", "addresses"}},
};

// Length of the valid UTF-8 sequence at the start of sz, or 0.
size_t Utf8SequenceLength(std::string_view sz)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(sz[i]); };
    const unsigned char c = b(0);
    size_t n = 0;
    unsigned int nMin = 0;
    // Lead bytes C0, C1 and F5 to FF are refused here, as are ASCII and continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        nMin = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        nMin = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        nMin = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the text is refused, so its lead byte gets escaped on its
    // own.
    if (sz.size() < n)
        return 0;
    // 0x7F >> n keeps the payload bits of the lead byte; for example, E2 82 AC gives 0x2, then
    // 0x82, then 0x20AC, which is at least 0x800, so the length is 3.
    unsigned int nCode = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        nCode = (nCode << 6) | (b(i) & 0x3F);
    }
    // Refuses overlong forms such as E0 80 80, which decodes to 0 and is below 0x800, code points
    // past 0x10FFFF from F4 leads, and UTF-16 surrogates.
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

// On unknown text, format is left as it was.
int ParseRowFormat(std::string_view sz, RowFormat& format)
{
    if (sz == "tsv")
        format = RowFormat::Tsv;
    else if (sz == "jsonl")
        format = RowFormat::Jsonl;
    else
        return 0;
    return 1;
}

void AppendTsv(std::string& strOut, std::string_view sz)
{
    // Runs without a sign to escape go in whole.
    size_t nRun = 0;
    // Unescaped runs go in with one append each; for example, "a\tb" appends "a", then "\t" as two
    // characters, then the tail "b".
    for (size_t i = 0; i < sz.size(); ++i) {
        const char* szEscaped = nullptr;
        switch (sz[i]) {
        case '\\': szEscaped = "\\\\"; break;
        case '\t': szEscaped = "\\t"; break;
        case '\r': szEscaped = "\\r"; break;
        case '\n': szEscaped = "\\n"; break;
        default: continue;
        }
        strOut.append(sz.substr(nRun, i - nRun)).append(szEscaped);
        nRun = i + 1;
    }
    // The tail after the last escape, or all of sz when nothing needed escaping.
    strOut.append(sz.substr(nRun));
}

void AppendJson(std::string& strOut, std::string_view sz)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto appendCode = [&](unsigned char c) {
        const char szCode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        strOut.append(szCode, sizeof szCode);
    };
    strOut += '"';
    size_t nRun = 0;  // start of the bytes not yet appended, which need no escape
    for (size_t i = 0; i < sz.size();) {
        const unsigned char c = static_cast<unsigned char>(sz[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A valid multi-byte UTF-8 sequence is kept as raw bytes and skipped whole. A bad lead or
        // continuation byte falls through and is escaped alone.
        if (c >= 0x80) {
            if (const size_t n = Utf8SequenceLength(sz.substr(i))) {
                i += n;
                continue;
            }
        }
        strOut.append(sz.substr(nRun, i - nRun));
        switch (c) {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default: appendCode(c); break;  // other control bytes, DEL, bytes that are not UTF-8
        }
        // The next unescaped run starts just after the escaped byte.
        nRun = ++i;
    }
    strOut.append(sz.substr(nRun));
    strOut += '"';
}

namespace {

// One row's line, without its line feed, in one pass.
void AppendRow(std::string& strOut, RowFormat format, CRowPrinter::Panel nPanel, RowTexts aRow)
{
    // nPanel must be below kPanelCount because it indexes the table directly.
    const PanelLayout& layout = s_aLayouts[nPanel];
    const auto field = [&](size_t i) -> std::string_view { return i < aRow.size() ? aRow[i] : std::string_view(); };
    if (format == RowFormat::Tsv) {
        strOut += layout.m_szName;
        for (size_t i = 0; i < layout.m_aszFields.size(); ++i) {
            strOut += '\t';
            AppendTsv(strOut, field(i));
        }
        return;
    }
    // For example, {"panel":"scanner","time":"...","message":"...","source":"..."}; keys are
    // escaped too.
    strOut += "{\"panel\":";
    AppendJson(strOut, layout.m_szName);
    for (size_t i = 0; i < layout.m_aszFields.size(); ++i) {
        strOut += ',';
        AppendJson(strOut, layout.m_aszFields[i]);
        strOut += ':';
        AppendJson(strOut, field(i));
    }
    strOut += '}';
}

}  // namespace

CRowPrinter::CRowPrinter(int nFd, RowFormat format, bool bFlushEachRow)
    : m_nFd(nFd), m_format(format), m_bFlushEachRow(bFlushEachRow)
{
    // Each receiver learns its printer and panel, so AddRow reaches Print with the right panel.
    for (int i = 0; i < kPanelCount; ++i)
        m_aReceivers[i].Bind(this, static_cast<Panel>(i));
}

CRowPrinter::~CRowPrinter()
{
    // Writes what is left of the block; the result is ignored, and the error handler can still run
    // here.
    Flush();
}

void CRowPrinter::Register(CTarnwickState& state)
{
    state.m_pListTableDlg.store(Unowned(*Ids()));
    state.m_pScannerDlg.store(Unowned(*Scanner()));
    state.m_pHighPPSDlg.store(Unowned(*Anomaly()));
}

void CRowPrinter::Register(const std::shared_ptr<CRowPrinter>& pPrinter, CTarnwickState& state)
{
    const auto receiver = [&](Panel nPanel) {
        // The aliasing shared_ptr constructor shares ownership of pPrinter while pointing at one
        // member receiver.
        return std::shared_ptr<CRowReceiver>(pPrinter, &pPrinter->m_aReceivers[nPanel]);
    };
    state.m_pListTableDlg.store(receiver(kIds));
    state.m_pScannerDlg.store(receiver(kScanner));
    state.m_pHighPPSDlg.store(receiver(kAnomaly));
}

void CRowPrinter::Unregister(CTarnwickState& state)
{
    state.m_pListTableDlg.store(nullptr);
    state.m_pScannerDlg.store(nullptr);
    state.m_pHighPPSDlg.store(nullptr);
}

// Takes no lock and leaves the block and the counts untouched.
std::string CRowPrinter::FormatRow(Panel nPanel, RowTexts aRow) const
{
    std::string strLine;
    AppendRow(strLine, m_format, nPanel, aRow);
    return strLine;
}

void CRowPrinter::Print(Panel nPanel, RowTexts aRow)
{
    bool bFailed = false;
    {
        // Formatted straight into the block; its room stays between blocks.
        std::lock_guard lock(m_mutex);
        // After a write error, rows are dropped without any report.
        if (m_nWriteError.load())
            return;
        AppendRow(m_strPending, m_format, nPanel, aRow);
        m_strPending += '\n';
        // The end offset within the block lets WritePending count only fully written rows.
        m_aPendingRows.emplace_back(m_strPending.size(), nPanel);
        if (m_bFlushEachRow || m_strPending.size() >= kBlockSize)
            bFailed = !WritePending();
    }
    // Called after the lock is released; the handler could not call Flush while the non-recursive
    // mutex is held.
    if (bFailed && m_fnOnError)
        m_fnOnError();
}

int CRowPrinter::Flush()
{
    bool bFailed = false;
    {
        std::lock_guard lock(m_mutex);
        // Once an error is stored, this returns 0 without writing.
        if (m_nWriteError.load())
            return 0;
        bFailed = !WritePending();
    }
    if (bFailed && m_fnOnError)
        m_fnOnError();
    return bFailed ? 0 : 1;
}

int CRowPrinter::WritePending()
{
    size_t nWritten = 0;
    int nError = 0;
    while (nWritten < m_strPending.size()) {
        const ssize_t n = ::write(m_nFd, m_strPending.data() + nWritten, m_strPending.size() - nWritten);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as EIO, so the loop cannot spin forever.
        if (n <= 0) {
            nError = n < 0 ? errno : EIO;
            break;
        }
        nWritten += static_cast<size_t>(n);
    }
    // A row counts when all of it was written.
    for (const auto& [nEnd, nPanel] : m_aPendingRows) {
        // Ends increase, so the first row past nWritten ends the count; with rows ending at 10 and
        // 25 and 18 bytes written, only the first is counted.
        if (nEnd > nWritten)
            break;
        ++m_anCount[nPanel];
    }
    // The block is cleared even after a partial write; unwritten rows are not retried.
    m_strPending.clear();
    m_aPendingRows.clear();
    if (nError) {
        m_nWriteError.store(nError);
        return 0;
    }
    return 1;
}

// The sound argument is ignored.
void CRowPrinter::CPanelReceiver::AddRow(RowTexts aRow, int)
{
    m_pPrinter->Print(m_nPanel, aRow);
}

}  // namespace tarnwick
