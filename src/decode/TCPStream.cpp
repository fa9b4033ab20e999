// CTCPStream: an empty stream table.
#include "decode/TCPStream.h"

namespace tarnwick {

CTCPStream::CTCPStream() = default;
CTCPStream::~CTCPStream() = default;

}  // namespace tarnwick
