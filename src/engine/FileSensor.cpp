/*
 * Runs capture files through the same frame step a live sensor uses, while other threads poll its
 * progress and cancel flag through atomics. The constructor wires the analyser, decoder and
 * counters into the frame step and fixes the snapshot length once. Run resets progress, opens the
 * file with libpcap, chooses the link layer, and takes the size only of a regular file. It then
 * reads frames until the end, a read error or Cancel. It records the stream position every 256
 * frames and at the end.
 */
#include "engine/FileSensor.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/LinkLayer.h"
#include "engine/SensorNetworkAdapter.h"
#include "rules/RuleParser.h"

namespace tarnwick {
namespace {

// ftell costs a system call: the position is taken once per this many frames.
constexpr uint64_t kFramesPerProgress = 256;

}  // namespace

// Members start in declaration order, and m_pState comes before m_analyser, so *m_pState is
// already set when the analyser takes it.
CFileSensor::CFileSensor(std::shared_ptr<CTarnwickState> pState, std::shared_ptr<const CRuleParser> pRuleParser,
                         uint32_t nSnapLen, bool bSnapLenAskedFor)
    : m_pState(std::move(pState)), m_analyser(*m_pState), m_FrameStep(m_analyser, &m_decoder, m_counters), m_pRuleParser(std::move(pRuleParser))
{
    // With extended detection and no length asked for this gives 0 (whole frames); otherwise
    // nSnapLen, e.g. 68.
    m_FrameStep.SetSnapLen(SnapLenForMode(nSnapLen, m_analyser.IsExtended(), bSnapLenAskedFor));
}

CaptureFileResult CFileSensor::Run(const std::string& strPath)
{
    CaptureFileResult result;
    // Progress is cleared before the cancel check, so a cancelled Run reports 0 of 0.
    m_nBytesRead.store(0, std::memory_order_relaxed);
    m_nFileSize.store(0, std::memory_order_relaxed);
    if (m_bCancel.load()) {
        result.m_eStatus = CaptureFileStatus::kCancelled;
        return result;
    }
    char szErr[PCAP_ERRBUF_SIZE] = {};
    const PcapHandle hFile(pcap_open_offline(strPath.c_str(), szErr));
    if (!hFile) {
        result.m_eStatus = CaptureFileStatus::kOpenFailed;
        result.m_strError = szErr;
        return result;
    }
    const int nLinkType = pcap_datalink(hFile.get());
    // An unknown link type ends Run before any frame is read or counted.
    if (!m_FrameStep.SetLinkType(nLinkType)) {
        result.m_eStatus = CaptureFileStatus::kLinkTypeUnsupported;
        result.m_strError = UnknownLinkTypeText(nLinkType);
        return result;
    }
    // libpcap reads the file through stdio: the stream's position is what
    // it has consumed.
    std::FILE* const pStream = pcap_file(hFile.get());
    struct stat st {};
    // For a pipe or standard input fstat gives no regular file, so the size stays 0 and
    // takePosition never stores.
    const bool bSized = pStream && ::fstat(fileno(pStream), &st) == 0 && S_ISREG(st.st_mode);
    if (bSized)
        m_nFileSize.store(static_cast<uint64_t>(st.st_size), std::memory_order_relaxed);
    const auto takePosition = [&] {
        const long nPosition = bSized ? std::ftell(pStream) : -1;
        if (nPosition >= 0)
            m_nBytesRead.store(static_cast<uint64_t>(nPosition), std::memory_order_relaxed);
    };

    RuleNode* const* pRuleSets = m_pRuleParser ? m_pRuleParser->RuleSets() : nullptr;
    for (;;) {
        if (m_bCancel.load(std::memory_order_relaxed)) {
            result.m_eStatus = CaptureFileStatus::kCancelled;
            break;
        }
        pcap_pkthdr* pHeader = nullptr;
        const u_char* pData = nullptr;
        const int nRead = pcap_next_ex(hFile.get(), &pHeader, &pData);
        // On a file this value means its end; the status stays kComplete.
        if (nRead == PCAP_ERROR_BREAK) {
            takePosition();  // the end of the file
            break;
        }
        if (nRead != 1) {
            result.m_eStatus = CaptureFileStatus::kDamaged;
            result.m_strError =
                "damaged after " + std::to_string(result.m_nFrames) + " frames: " + pcap_geterr(hFile.get());
            break;
        }
        m_FrameStep.OnPacket(pHeader, pData, pRuleSets);
        // E.g. after frames 256, 512, 768 the position is taken.
        if (++result.m_nFrames % kFramesPerProgress == 0)
            takePosition();
    }
    return result;
}

}  // namespace tarnwick
