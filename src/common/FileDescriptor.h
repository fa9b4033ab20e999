// Owns one POSIX file descriptor (a file or a socket): closed when the owner
// goes, or earlier by Close() or Reset().
#pragma once

#include <unistd.h>

namespace tarnwick {

class CFileDescriptor
{
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int nFd) : m_nFd(nFd) {}
    ~CFileDescriptor() { Reset(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_nFd; }

    // Closes the descriptor held and takes nFd instead.
    void Reset(int nFd = -1)
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        m_nFd = nFd;
    }

    // Closes now and returns close()'s result, so that a late write error
    // (a full disk, a network file system) is seen.
    int Close()
    {
        const int nResult = m_nFd >= 0 ? ::close(m_nFd) : 0;
        m_nFd = -1;
        return nResult;
    }

private:
    int m_nFd = -1;
};

}  // namespace tarnwick
