// The capture side of a sensor: lists the host's network adapters and opens
// one of them, by its position in a fresh enumeration, for live capture.
#pragma once

#include <pcap/pcap.h>

#include <memory>
#include <string>

namespace tarnwick {

// Releases an adapter list through the capture library.
struct AllDevsDeleter {
    void operator()(pcap_if_t* pAllDevs) const { pcap_freealldevs(pAllDevs); }
};
using AllDevsPtr = std::unique_ptr<pcap_if_t, AllDevsDeleter>;

// Closes a capture handle.
struct PcapCloser {
    void operator()(pcap_t* hAdapter) const { pcap_close(hAdapter); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

inline constexpr int kErrBufSize = 256;
static_assert(kErrBufSize >= PCAP_ERRBUF_SIZE);
// Kernel buffer of a capture longer than the 68-byte one: libpcap's 2 MiB
// default holds too few frames of a whole-frame snapshot (with offloads a
// frame may be 64 KiB), and a burst is dropped before the reader catches up.
inline constexpr int kLongCaptureBufferSize = 32 * 1024 * 1024;

class CSensorNetworkAdapter
{
public:
    CSensorNetworkAdapter();
    virtual ~CSensorNetworkAdapter();
    CSensorNetworkAdapter(const CSensorNetworkAdapter&) = delete;
    CSensorNetworkAdapter& operator=(const CSensorNetworkAdapter&) = delete;

    // Enumerates the adapters into m_pAllDevs (an earlier list is released).
    // Returns 1 on success (an empty list too), 0 on failure.
    int FindAllDevs();
    void FreeAllDevs();

    // Opens the adapter named strName in a fresh enumeration; strDescription
    // receives its description (empty when it has none). Returns 1 when
    // m_hAdapter is open, 0 otherwise (the reason then in m_szErrBuf and
    // m_nOpenStatus).
    int OpenNetworkAdapter(const std::string& strName, std::string& strDescription);

    AllDevsPtr m_pAllDevs;
    PcapHandle m_hAdapter;
    int m_nSnapLen = 0;
    int m_nReadTimeout = 0;  // ms; 0 = a read waits until a frame arrives
    char m_szErrBuf[kErrBufSize] = {};
    int m_nOpenStatus = 0;  // libpcap's status of a failed open (PCAP_ERROR_...), else 0
};

}  // namespace tarnwick
