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
#include <cstring>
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
// ParseAddress6 on a text that is no IPv6 address.
constexpr int kNotIp6 = -1;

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
    const RuleAddress6*& p6 = bSource ? header.m_pSrcAddr6 : header.m_pDstAddr6;

    // A failed parse leaves the side as it was: ParseAddress only writes
    // what it has parsed.
    RuleAddress address{nAddr, nMask, bAny, bNot, pList, p6};
    const int nResult = ParseAddress(szText, address);
    nAddr = address.m_nAddr;
    nMask = address.m_nMask;
    bAny = address.m_bAny;
    bNot = address.m_bNot;
    pList = address.m_pList;
    p6 = address.m_p6;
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
            address.m_p6 = HomeNet6Part(address.m_bNot != 0);
            return 1;
        }
        ShowMessageBox("$ havn't been specified");
        return 0;
    }

    // Before "any": an IPv6 address may begin with "a". A text that is not
    // one goes on as before.
    if (szText.find(':') != std::string_view::npos) {
        const int nResult6 = ParseAddress6(szText, address);
        if (nResult6 != kNotIp6)
            return nResult6;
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
    bool bIp6Only = !list.m_aMembers.empty();
    for (const RuleAddress& m : list.m_aMembers) {
        const bool bMember6Only = m.m_bAny == 0 && ((m.m_pList && m.m_pList->m_bIp6Only != 0) ||
                                                    (!m.m_pList && m.m_p6 && m.m_p6->m_bIp6Only != 0));
        bIp6Only = bIp6Only && bMember6Only;
        if (m.m_bAny != 0 || (m.m_pList ? m.m_pList->m_bHasIp6 != 0 : m.m_p6 != nullptr))
            list.m_bHasIp6 = 1;
    }
    list.m_bIp6Only = bIp6Only ? 1 : 0;
    return 1;
}

int CRuleParser::ParseAddress6(std::string_view szText, RuleAddress& address)
{
    const size_t nSlash = szText.find('/');
    const std::string strAddr(szText.substr(0, nSlash));
    Ip6Prefix prefix;
    if (strAddr.size() >= INET6_ADDRSTRLEN || ::inet_pton(AF_INET6, strAddr.c_str(), prefix.m_aBytes) != 1)
        return kNotIp6;
    if (nSlash != std::string_view::npos) {
        const std::string_view szLength = szText.substr(nSlash + 1);
        const bool bDigits = !szLength.empty() && szLength.size() <= 3 &&
                             std::all_of(szLength.begin(), szLength.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int32_t nLength = bDigits ? ReadDecimal(szLength) : -1;
        if (nLength < 0 || nLength > 128) {
            ShowUndefinedAddress(szText);
            return 0;  // the side stays as it was
        }
        prefix.m_nLength = static_cast<uint8_t>(nLength);
    }
    RuleAddress6& part = m_aAddress6.Add();
    part.m_aPrefixes.push_back(prefix);
    part.m_bNot = address.m_bNot;
    part.m_bIp6Only = 1;
    // Mask 0 with the negation: no IPv4 address matches.
    address.m_nAddr = 0;
    address.m_nMask = 0;
    address.m_bAny = 0;
    address.m_bNot = 1;
    address.m_p6 = &part;
    return 1;
}

const RuleAddress6* CRuleParser::HomeNet6Part(bool bNot)
{
    const RuleAddress6*& pPart = m_apHomeNet6[bNot ? 1 : 0];
    if (pPart == nullptr) {
        RuleAddress6& part = m_aAddress6.Add();
        part.m_aPrefixes = m_aHomeNet6;
        part.m_bNot = bNot ? 1 : 0;
        pPart = &part;
    }
    return pPart;
}

void CRuleParser::SetHomeNet6(std::vector<Ip6Prefix> aPrefixes)
{
    m_aHomeNet6 = std::move(aPrefixes);
    m_apHomeNet6 = {};  // rules parsed before keep the parts they have
}

const RulePortList* CRuleParser::ParsePortList(std::string_view szText)
{
    // "[...]" after the negations; members are ports, ranges ("N:M", "N:",
    // ":M"), port variables, and the same negated to leave them out.
    // Inner brackets only group: their members join this list.
    RulePortList list;
    while (!szText.empty() && szText[0] == '!') {
        list.m_bNot = 1;
        szText.remove_prefix(1);
    }
    const std::string_view szWhole = szText;
    const auto fail = [&]() -> const RulePortList* {
        ShowMessageBox(std::string(szWhole) + " is not a port list");
        return nullptr;
    };
    if (szText.size() < 2 || szText.front() != '[' || szText.back() != ']')
        return fail();
    int nNesting = 0;
    for (char c : szText) {
        nNesting += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (nNesting < 0)
            return fail();
    }
    if (nNesting != 0)
        return fail();
    const auto isDigits = [](std::string_view sz) {
        return !sz.empty() && sz.size() <= 5 && std::all_of(sz.begin(), sz.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    size_t nStart = 0;
    bool bUnknown = false;
    for (size_t i = 0; i <= szText.size(); ++i) {
        if (i < szText.size() && szText[i] != ',' && szText[i] != '[' && szText[i] != ']')
            continue;
        std::string_view szMember = szText.substr(nStart, i - nStart);
        nStart = i + 1;
        const bool bBracket = i < szText.size() && szText[i] != ',';
        if (szMember.empty() && (bBracket || (i > 0 && szText[i - 1] == ']')))
            continue;  // the space between a bracket and a comma
        bool bExcluded = false;
        if (!szMember.empty() && szMember[0] == '!') {
            bExcluded = true;
            szMember.remove_prefix(1);
        }
        RulePortList::Range range{0, 65535};
        const size_t nColon = szMember.find(':');
        const auto variable = std::find_if(std::begin(s_aPortVariables), std::end(s_aPortVariables),
                                           [&](const PortVariable& v) { return v.m_szName == szMember; });
        if (variable != std::end(s_aPortVariables)) {
            range = {variable->m_nPort, variable->m_nPort};
        } else if (!szMember.empty() && szMember[0] == '$') {
            bUnknown = true;  // as a lone unknown port variable: said nothing, sets nothing
            continue;
        } else if (nColon == std::string_view::npos) {
            if (!isDigits(szMember) || ReadDecimal(szMember) > 65535)
                return fail();
            range.m_nLow = range.m_nHigh = static_cast<uint16_t>(ReadDecimal(szMember));
        } else {
            const std::string_view szLow = szMember.substr(0, nColon), szHigh = szMember.substr(nColon + 1);
            if ((szLow.empty() && szHigh.empty()) || (!szLow.empty() && !isDigits(szLow)) ||
                (!szHigh.empty() && !isDigits(szHigh)))
                return fail();
            const int32_t nLow = szLow.empty() ? 0 : ReadDecimal(szLow);
            const int32_t nHigh = szHigh.empty() ? 65535 : ReadDecimal(szHigh);
            if (nLow > nHigh || nHigh > 65535)
                return fail();
            range = {static_cast<uint16_t>(nLow), static_cast<uint16_t>(nHigh)};
        }
        (bExcluded ? list.m_aExcluded : list.m_aRanges).push_back(range);
    }
    if (list.m_aRanges.empty() && list.m_aExcluded.empty())
        return bUnknown ? nullptr : fail();
    RulePortList& kept = m_aPortLists.Add();
    kept = std::move(list);
    return &kept;
}

void CRuleParser::ParsePort(std::string_view szText, int nSide)
{
    if (nSide != kSideSource && nSide != kSideDestination)
        return;
    RuleNode& header = *m_pCurHeader;
    const bool bSource = nSide == kSideSource;
    // A list keeps the fields it has always set, and itself beside them.
    if (szText.find('[') != std::string_view::npos && szText.find_first_not_of('!') == szText.find('['))
        (bSource ? header.m_pSrcPortList : header.m_pDstPortList) = ParsePortList(szText);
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

std::vector<Ip6Prefix> ChooseHomeNet6(std::span<const InterfaceAddress6> aInterfaces)
{
    std::vector<Ip6Prefix> aChosen;
    for (const InterfaceAddress6& a : aInterfaces) {
        if (!a.m_bUp || a.m_bLoopback)
            continue;
        const uint8_t* b = a.m_aBytes;
        const bool bUniqueLocal = (b[0] & 0xFE) == 0xFC;
        // Global unicast is 2000::/3 today; the rest of the space is
        // link- or site-local, multicast, or special (::1, ::, ::ffff:0:0/96).
        const bool bGlobal = (b[0] & 0xE0) == 0x20;
        if (!bUniqueLocal && !bGlobal)
            continue;
        Ip6Prefix prefix;
        std::copy(b, b + 16, prefix.m_aBytes);
        const bool bSeen = std::any_of(aChosen.begin(), aChosen.end(), [&](const Ip6Prefix& p) {
            return std::equal(p.m_aBytes, p.m_aBytes + 16, prefix.m_aBytes);
        });
        if (!bSeen)
            aChosen.push_back(prefix);
    }
    return aChosen;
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
    std::vector<Ip6Prefix> m_aHomeNet6;
};

std::vector<Ip6Prefix> LookUpHomeNet6()
{
    std::vector<InterfaceAddress6> aInterfaces;
    ifaddrs* pInterfaces = nullptr;
    if (::getifaddrs(&pInterfaces) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> interfaces(pInterfaces, &::freeifaddrs);
    for (const ifaddrs* p = pInterfaces; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET6)
            continue;
        InterfaceAddress6 a{};
        std::memcpy(a.m_aBytes, &reinterpret_cast<const sockaddr_in6*>(p->ifa_addr)->sin6_addr, 16);
        a.m_bUp = (p->ifa_flags & IFF_UP) != 0;
        a.m_bLoopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        aInterfaces.push_back(a);
    }
    return ChooseHomeNet6(aInterfaces);
}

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
    result.m_aHomeNet6 = LookUpHomeNet6();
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
    SetHomeNet6(lookup.m_aHomeNet6);
}

}  // namespace tarnwick
