#include "engine/SensorNetworkAdapter.h"

#include <cstdio>
#include <cstring>

#include "common/MessageBox.h"
#include "engine/FrameStep.h"

namespace tarnwick {
namespace {

// Opens szDevice for live capture: snapshot length nSnapLen, promiscuous mode
// off, read time-out nReadTimeout. It is pcap_open_live() spelt out so that
// immediate mode can be switched on: libpcap's memory-mapped ring hands frames
// over a block at a time, and with a zero time-out a block would be released
// only when full (or when the kernel's block timer fires), holding frames of a
// quiet link back. Immediate mode delivers each frame as it arrives, which is
// what "a read waits until a frame arrives" means. On failure the capture
// library's text is left in szErrBuf and its status in nStatus.
PcapHandle OpenLive(const char* szDevice, int nSnapLen, int nReadTimeout, char* szErrBuf, int& nStatus)
{
    nStatus = PCAP_ERROR;
    PcapHandle hAdapter(pcap_create(szDevice, szErrBuf));
    if (!hAdapter)
        return nullptr;
    pcap_set_snaplen(hAdapter.get(), nSnapLen);
    pcap_set_promisc(hAdapter.get(), 0);
    pcap_set_timeout(hAdapter.get(), nReadTimeout);
    pcap_set_immediate_mode(hAdapter.get(), 1);
    if (nSnapLen > kSensorSnapLen)
        pcap_set_buffer_size(hAdapter.get(), kLongCaptureBufferSize);
    // A positive result is a warning: the handle is usable.
    nStatus = pcap_activate(hAdapter.get());
    if (nStatus < 0) {
        std::snprintf(szErrBuf, kErrBufSize, "%s", pcap_geterr(hAdapter.get()));
        return nullptr;
    }
    nStatus = 0;
    return hAdapter;
}

}  // namespace

CSensorNetworkAdapter::CSensorNetworkAdapter() = default;
CSensorNetworkAdapter::~CSensorNetworkAdapter() = default;

int CSensorNetworkAdapter::FindAllDevs()
{
    FreeAllDevs();
    pcap_if_t* pAllDevs = nullptr;
    if (pcap_findalldevs(&pAllDevs, m_szErrBuf) == -1) {
        ShowMessageBox("Error in Find Network Adapter", "Error To Find Network Adapters");
        static constexpr char kFindError[] = "Error in pcap_findalldevs";
        static_assert(sizeof kFindError == 26);
        std::memcpy(m_szErrBuf, kFindError, sizeof kFindError);
        return 0;
    }
    m_pAllDevs.reset(pAllDevs);
    return 1;
}

void CSensorNetworkAdapter::FreeAllDevs()
{
    m_pAllDevs.reset();
}

int CSensorNetworkAdapter::OpenNetworkAdapter(const std::string& strName, std::string& strDescription)
{
    if (!FindAllDevs()) {
        m_nOpenStatus = PCAP_ERROR;
        ShowMessageBox("Error Finding Network Adapter", "Error Finding Network Adapters");
        return 0;
    }
    // An adapter removed since the list was shown is missing from this
    // enumeration: that is a failed open.
    pcap_if_t* pDev = m_pAllDevs.get();
    while (pDev && strName != pDev->name)
        pDev = pDev->next;
    if (pDev) {
        strDescription = pDev->description ? pDev->description : "";
        m_hAdapter = OpenLive(pDev->name, m_nSnapLen, m_nReadTimeout, m_szErrBuf, m_nOpenStatus);
    } else {
        m_nOpenStatus = PCAP_ERROR_NO_SUCH_DEVICE;
        std::snprintf(m_szErrBuf, kErrBufSize, "%s: no such adapter", strName.c_str());
    }
    if (!m_hAdapter) {
        ShowMessageBox("Can't Open Adapter", "Cannot Open Network Adapter for Packet Capturing");
        FreeAllDevs();
        return 0;
    }
    // Nothing reads the list after the open.
    FreeAllDevs();
    return 1;
}

}  // namespace tarnwick
