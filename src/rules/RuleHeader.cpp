// Rule header: the address and port fields of a rule line, the address and
// port variables, and the local host address behind the address variables.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/MessageBox.h"
#include "rules/LocalHost.h"
#include "rules/RuleParser.h"
#include "rules/RuleText.h"

namespace tarnwick {

namespace {

constexpr std::string_view kUndefinedAddress = "Inside ParseNet Y value undefined";
constexpr std::string_view kBroadcast = "255.255.255.255";
// inet_addr takes at most this many characters of an address text.
constexpr size_t kMaxAddressText = 31;
// Variables and bracketed lists may nest; deeper texts are refused.
constexpr int kMaxAddressDepth = 32;

struct AddressVariable {
    std::string_view m_szName;
    int m_bNegate;  // "$EXTERNAL_NET": everything but the home network
};
// Compared in this order; all take the value of "$HOME_NET".
constexpr AddressVariable s_aAddressVariables[] = {
    {"$HOME_NET", 0},       {"$EXTERNAL_NET", 1}, {"$HTTP_SERVERS", 0}, {"$TELNET_SERVERS", 0},
    {"$AIM_SERVERS", 0},    {"$SQL_SERVERS", 0},  {"$SMTP_SERVERS", 0},
};

struct PortVariable {
    std::string_view m_szName;
    uint16_t m_nPort;
};
constexpr PortVariable s_aPortVariables[] = {
    {"$HTTP_PORTS", 80},
    {"$ORACLE_PORTS", 1521},
};

void ShowUndefinedAddress(std::string_view szText)
{
    std::string strText(szText);
    strText += kUndefinedAddress;
    ShowMessageBox(strText);
}

uint16_t ReadPort(std::string_view sz)
{
    return static_cast<uint16_t>(ReadDecimal(sz));  // low 16 bits
}

bool IsLoopback(uint32_t nHostOrderAddr)
{
    return (nHostOrderAddr >> 24) == 127;
}

// Counts one level of nesting for as long as it lives.
class CDepthGuard
{
public:
    explicit CDepthGuard(int& nDepth) : m_nDepth(nDepth) { ++m_nDepth; }
    ~CDepthGuard() { --m_nDepth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_nDepth;
};

}  // namespace

int CRuleParser::ParseNet(std::string_view szText, int nSide)
{
    if (nSide != kSideSource && nSide != kSideDestination)
        return 0;
    RuleNode& header = *m_pCurHeader;
    const bool bSource = nSide == kSideSource;
    uint32_t& nAddr = bSource ? header.m_nSrcAddr : header.m_nDstAddr;
    uint32_t& nMask = bSource ? header.m_nSrcMask : header.m_nDstMask;
    int32_t& bAny = bSource ? header.m_bSrcAny : header.m_bDstAny;
    int32_t& bNot = bSource ? header.m_bSrcNot : header.m_bDstNot;
    const RuleAddressList*& pList = bSource ? header.m_pSrcList : header.m_pDstList;

    // A failed parse leaves the side as it was: ParseAddress only writes
    // what it has parsed.
    RuleAddress address{nAddr, nMask, bAny, bNot, pList};
    const int nResult = ParseAddress(szText, address);
    nAddr = address.m_nAddr;
    nMask = address.m_nMask;
    bAny = address.m_bAny;
    bNot = address.m_bNot;
    pList = address.m_pList;
    return nResult;
}

int CRuleParser::ParseAddress(std::string_view szText, RuleAddress& address)
{
    if (m_nAddressDepth >= kMaxAddressDepth) {
        ShowUndefinedAddress(szText);
        return 0;
    }
    CDepthGuard depth(m_nAddressDepth);

    // "!" sets the negation (a second "!" sets it again, it does not undo it).
    while (!szText.empty() && szText[0] == '!') {
        address.m_bNot = 1;
        szText.remove_prefix(1);
    }

    if (!szText.empty() && szText[0] == '$') {
        for (const AddressVariable& variable : s_aAddressVariables) {
            if (szText != variable.m_szName)
                continue;
            if (variable.m_bNegate != 0)
                address.m_bNot = 1;
            // The value's own faults are reported by the inner parse; the
            // variable itself was known.
            ParseAddress(m_strHomeNet, address);
            return 1;
        }
        ShowMessageBox("$ havn't been specified");
        return 0;
    }

    if (!szText.empty() && szText[0] == 'a') {
        // Only the first letter counts: every word beginning with "a" is any.
        address.m_nAddr = 0;
        address.m_nMask = 0;
        address.m_bAny = 1;
        return 1;
    }

    if (!szText.empty() && szText[0] == '[') {
        // Find the "]" that closes this list; nothing may follow it.
        int nNesting = 0;
        size_t nClose = std::string_view::npos;
        for (size_t i = 0; i < szText.size(); ++i) {
            if (szText[i] == '[') {
                ++nNesting;
            } else if (szText[i] == ']' && --nNesting == 0) {
                nClose = i;
                break;
            }
        }
        if (nClose == std::string_view::npos || nClose + 1 != szText.size()) {
            ShowUndefinedAddress(szText);
            return 0;
        }
        RuleAddressList* pList = NewAddressList();
        ParseAddressList(szText.substr(1, nClose - 1), *pList);
        address.m_pList = pList;
        return 1;
    }

    if (StartsWith(szText, kBroadcast)) {
        // inet_addr cannot tell the broadcast address from its error value.
        address.m_nAddr = 0xFFFFFFFFu;
        address.m_nMask = 0xFFFFFFFFu;
        return 1;
    }

    const size_t nSlash = szText.find('/');
    const std::string_view szAddr = szText.substr(0, nSlash);
    if (szAddr.size() > kMaxAddressText) {
        ShowUndefinedAddress(szAddr);
        return 0;
    }
    const std::string strAddr(szAddr);
    const in_addr_t nNetOrder = ::inet_addr(strAddr.c_str());
    if (nNetOrder == INADDR_NONE) {
        ShowUndefinedAddress(szAddr);
        return 0;
    }
    address.m_nAddr = ntohl(nNetOrder);
    address.m_nMask = 0xFFFFFFFFu;
    if (nSlash != std::string_view::npos) {
        const int32_t nPrefix = ReadDecimal(szText.substr(nSlash + 1));
        if (nPrefix >= 0 && nPrefix <= 32)
            address.m_nMask = m_anNetMask[static_cast<size_t>(nPrefix)];
    }
    return 1;
}

int CRuleParser::ParseAddressList(std::string_view szText, RuleAddressList& list)
{
    // Members are separated by the commas outside nested lists; a member that
    // does not parse has told the user why and is left out.
    int nNesting = 0;
    size_t nStart = 0;
    for (size_t i = 0; i <= szText.size(); ++i) {
        const bool bEnd = i == szText.size();
        if (!bEnd) {
            if (szText[i] == '[')
                ++nNesting;
            else if (szText[i] == ']')
                --nNesting;
            if (szText[i] != ',' || nNesting != 0)
                continue;
        }
        RuleAddress member;
        if (ParseAddress(szText.substr(nStart, i - nStart), member) != 0)
            list.m_aMembers.push_back(member);
        nStart = i + 1;
    }
    return 1;
}

void CRuleParser::ParsePort(std::string_view szText, int nSide)
{
    if (nSide != kSideSource && nSide != kSideDestination)
        return;
    RuleNode& header = *m_pCurHeader;
    const bool bSource = nSide == kSideSource;
    uint16_t& nHigh = bSource ? header.m_nSrcPortHigh : header.m_nDstPortHigh;
    uint16_t& nLow = bSource ? header.m_nSrcPortLow : header.m_nDstPortLow;
    uint16_t& nPort = bSource ? header.m_nSrcPort : header.m_nDstPort;
    int32_t& bNot = bSource ? header.m_bSrcPortNot : header.m_bDstPortNot;

    const char cFirst = szText.empty() ? '\0' : szText[0];
    switch (cFirst) {
    case 'a':
        nLow = 0;
        nHigh = 65535;
        return;
    case ':':
        nLow = 0;
        nHigh = ReadPort(szText.substr(1));
        return;
    case '!':
        bNot = 1;
        nPort = ReadPort(szText.substr(1));
        return;
    case '$':
        // An unknown port variable sets nothing and says nothing.
        for (const PortVariable& variable : s_aPortVariables) {
            if (szText == variable.m_szName) {
                nPort = variable.m_nPort;
                return;
            }
        }
        return;
    default:
        break;
    }

    // "N", "N:" or "N:M".
    const uint16_t nFirst = ReadPort(szText);
    const size_t nColon = szText.find(':');
    nLow = nFirst;
    nHigh = nColon == std::string_view::npos ? nFirst : ReadPort(szText.substr(nColon + 1));
    nPort = nFirst;
    // "N:" is open-ended; "0" and "0:" stay port 0 only.
    if (nHigh == 0 && nLow != 0)
        nHigh = 65535;
}

void CRuleParser::SetHomeNet(std::string_view szValue)
{
    m_strHomeNet = std::string(szValue);
}

std::string ChooseHomeNet(std::span<const uint32_t> aLookup, std::span<const uint32_t> aInterfaces)
{
    bool bOnlyLoopback = true;
    for (uint32_t nAddr : aLookup)
        bOnlyLoopback = bOnlyLoopback && IsLoopback(nAddr);
    // A name that resolves to nothing, or to loopback only, says nothing
    // about the network: the interfaces do.
    if (bOnlyLoopback && !aInterfaces.empty())
        return DottedHomeNet(aInterfaces.back());
    if (aLookup.empty())
        return std::string();
    return DottedHomeNet(aLookup.back());
}

std::string DottedHomeNet(uint32_t nChosen)
{
    in_addr address{};
    address.s_addr = htonl(nChosen);
    char szDotted[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, szDotted, sizeof(szDotted)) == nullptr)
        return std::string();
    return std::string(szDotted) + "/32";
}

namespace {

// What the host's name and interfaces say about the home network.
struct LocalHostLookup {
    bool m_bNameRead = false;
    std::string m_strHomeNet;
};

LocalHostLookup LookUpLocalHost()
{
    LocalHostLookup result;
    char szHostName[80] = {};
    if (::gethostname(szHostName, sizeof(szHostName) - 1) != 0)
        return result;
    result.m_bNameRead = true;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* pResult = nullptr;
    if (::getaddrinfo(szHostName, nullptr, &hints, &pResult) != 0)
        pResult = nullptr;  // a name that does not resolve: the interfaces decide
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> lookup(pResult, &::freeaddrinfo);

    std::vector<uint32_t> aLookup;
    for (const addrinfo* p = pResult; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr != nullptr && p->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* pAddr = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
            aLookup.push_back(ntohl(pAddr->sin_addr.s_addr));
        }
    }

    std::vector<uint32_t> aInterfaces;
    const bool bOnlyLoopback = std::all_of(aLookup.begin(), aLookup.end(), IsLoopback);
    ifaddrs* pInterfaces = nullptr;
    if (bOnlyLoopback && ::getifaddrs(&pInterfaces) == 0) {
        const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> interfaces(pInterfaces, &::freeifaddrs);
        for (const ifaddrs* p = pInterfaces; p != nullptr; p = p->ifa_next) {
            if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
                continue;
            if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0)
                continue;
            const auto* pAddr = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            aInterfaces.push_back(ntohl(pAddr->sin_addr.s_addr));
        }
    }
    result.m_strHomeNet = ChooseHomeNet(aLookup, aInterfaces);
    return result;
}

}  // namespace

void CRuleParser::ResolveLocalHost(bool bFresh)
{
    // The address variables are process-wide: the host is looked up once,
    // and every later store takes the same values (and the same message).
    static const LocalHostLookup s_lookup = LookUpLocalHost();
    const LocalHostLookup lookup = bFresh ? LookUpLocalHost() : s_lookup;
    if (!lookup.m_bNameRead) {
        ShowMessageBox("Error", "when getting local host name.");
        return;
    }
    m_strHomeNet = lookup.m_strHomeNet;
}

}  // namespace tarnwick
