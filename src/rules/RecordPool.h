// Storage for the records and texts a rule store keeps for its whole life:
// each stays at its address, and they are allocated in chunks that grow with
// the store, so many records cost few allocations and an empty store none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnwick {

inline constexpr size_t kFirstPoolChunk = 8;
inline constexpr size_t kLargestPoolChunk = 1024;

// Value-initialized records (zero-filled for plain structures). Add throws
// std::bad_alloc when a chunk cannot be allocated.
template <class T>
class CRecordPool
{
public:
    T& Add()
    {
        if (m_nUsed == m_nChunkSize) {
            const size_t nSize = m_nChunkSize == 0 ? kFirstPoolChunk : std::min(m_nChunkSize * 2, kLargestPoolChunk);
            m_aChunks.push_back(std::make_unique<T[]>(nSize));
            m_nChunkSize = nSize;
            m_nUsed = 0;
        }
        return m_aChunks.back()[m_nUsed++];
    }

private:
    std::vector<std::unique_ptr<T[]>> m_aChunks;
    size_t m_nChunkSize = 0;  // of the last chunk
    size_t m_nUsed = 0;       // of the last chunk
};

// Zero-terminated copies of texts.
class CTextPool
{
public:
    const char* Keep(std::string_view szText)
    {
        const size_t nNeeded = szText.size() + 1;
        if (m_nChunkSize - m_nUsed < nNeeded) {
            const size_t nSize = std::max(nNeeded, m_nChunkSize == 0 ? size_t{256} : std::min(m_nChunkSize * 2, size_t{65536}));
            m_aChunks.push_back(std::make_unique_for_overwrite<char[]>(nSize));
            m_nChunkSize = nSize;
            m_nUsed = 0;
        }
        char* p = m_aChunks.back().get() + m_nUsed;
        if (!szText.empty())
            std::memcpy(p, szText.data(), szText.size());
        p[szText.size()] = '\0';
        m_nUsed += nNeeded;
        return p;
    }

private:
    std::vector<std::unique_ptr<char[]>> m_aChunks;
    size_t m_nChunkSize = 0;
    size_t m_nUsed = 0;
};

}  // namespace tarnwick
