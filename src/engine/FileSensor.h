// A sensor fed from capture files instead of an adapter: each file (pcap or
// pcapng, read by libpcap; "-" is standard input) goes through the live
// sensor's per-frame step on the calling thread, and rows go to the panel
// registrations of the settings object, as a live sensor's do. One
// reassembler, one heavy-traffic detector and one syslog client serve every
// file the object runs, as if the files were one capture.
//
// Threads: Run on one thread at a time. Cancel, BytesRead, FileSize and
// Counters may be called from any other thread meanwhile, e.g. a window's
// progress bar and Cancel button while Run works on a worker thread:
//
//   CFileSensor sensor(pState, pRuleParser);
//   std::thread worker([&] { result = sensor.Run(strPath); });
//   ... show sensor.BytesRead() of sensor.FileSize() ...
//   sensor.Cancel();  // Run returns kCancelled before its next frame
//   worker.join();
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "decode/PacketDecoder.h"
#include "detection/Analyser.h"
#include "engine/FrameStep.h"

namespace tarnwick {

class CRuleParser;
class CTarnwickState;

enum class CaptureFileStatus {
    kComplete,             // read to its end
    kCancelled,            // Cancel was called
    kOpenFailed,           // not readable as a capture file
    kLinkTypeUnsupported,  // frames of a link layer the engine cannot analyse
    kDamaged,              // a frame could not be read; those before it were analysed
};

struct CaptureFileResult {
    CaptureFileStatus m_eStatus = CaptureFileStatus::kComplete;
    uint64_t m_nFrames = 0;  // frames of this file read
    std::string m_strError;  // why the file was not read whole; empty when complete or cancelled
};

class CFileSensor
{
public:
    // pState: the settings and panel registrations (not null). pRuleParser:
    // the rule store to match against (nullptr matches no rule). nSnapLen:
    // frames are cut to this many captured bytes, as a live sensor opened
    // with that snapshot length sees them; 0 keeps them whole. With extended
    // detection they are kept whole unless bSnapLenAskedFor.
    CFileSensor(std::shared_ptr<CTarnwickState> pState, std::shared_ptr<const CRuleParser> pRuleParser,
                uint32_t nSnapLen = kSensorSnapLen, bool bSnapLenAskedFor = false);
    CFileSensor(const CFileSensor&) = delete;
    CFileSensor& operator=(const CFileSensor&) = delete;

    // Reads one capture file ("-": standard input) to its end, or until
    // Cancel. Returns what became of it.
    CaptureFileResult Run(const std::string& strPath);

    // Makes the current Run, and every later one, stop before its next frame.
    // Any thread. A read blocked on a pipe is not interrupted.
    void Cancel() { m_bCancel.store(1); }
    int Cancelled() const { return m_bCancel.load(); }

    // Progress of the current (or last) Run: bytes of the file consumed (taken
    // every few hundred frames, and at the end) and the file's size; both 0
    // until known, and both stay 0 when the input is not a regular file (a pipe).
    uint64_t BytesRead() const { return m_nBytesRead.load(std::memory_order_relaxed); }
    uint64_t FileSize() const { return m_nFileSize.load(std::memory_order_relaxed); }

    // Frames read and dropped by the decoder, over every Run.
    const SensorCounters& Counters() const { return m_counters; }

private:
    std::shared_ptr<CTarnwickState> m_pState;  // referred to by the analyser's parts
    CAnalyser m_analyser;
    CPacketDecoder m_decoder;
    SensorCounters m_counters;
    CFrameStep m_FrameStep;
    std::shared_ptr<const CRuleParser> m_pRuleParser;
    std::atomic<int> m_bCancel{0};
    std::atomic<uint64_t> m_nBytesRead{0};
    std::atomic<uint64_t> m_nFileSize{0};
};

}  // namespace tarnwick
