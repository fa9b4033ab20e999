// The rule store: reads the scrambled master list and rule files, parses every
// rule line (header, options, content patterns) and files each rule into the
// rule sets that the analyser walks. Loaded once, then read-only: any number of
// sensor threads may read the sets at the same time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/FastPatterns.h"
#include "rules/PatternMatcher.h"
#include "rules/RecordPool.h"
#include "rules/RuleRecords.h"
#include "rules/RuleSetIndex.h"

namespace tarnwick {

inline constexpr int kRuleSetSlots = 24;  // entries of the table of rule sets
inline constexpr int kRuleSetCount = 14;  // sets 0..13 are used

// Rule set numbers.
inline constexpr int kSetTcpFirst = 0;   // 0..5: TCP port classes
inline constexpr int kSetUdpFirst = 6;   // 6..11: UDP port classes
inline constexpr int kSetIcmp = 12;
inline constexpr int kSetIp = 13;

// Sides of a header.
inline constexpr int kSideSource = 1;
inline constexpr int kSideDestination = 2;

inline constexpr std::string_view kMasterListPath = "bin_rule_data/allrules.bin";
inline constexpr std::string_view kRuleFilePrefix = "bin_rule_data/bin_";

// The 39-byte scrambling key: 38 letters and spaces, then a zero byte.
inline constexpr size_t kScrambleKeyLength = 39;
extern const uint8_t g_abScrambleKey[kScrambleKeyLength];

// The eight fields of a rule line. Views into the line; no length limit.
// A rule line by its place in the store's files.
struct RulePlace {
    std::string m_strFile;
    size_t m_nLine = 0;
};

struct RuleFields {
    std::string_view m_szAction;
    std::string_view m_szProtocol;
    std::string_view m_szSrcAddr;
    std::string_view m_szSrcPort;
    std::string_view m_szDirection;
    std::string_view m_szDstAddr;
    std::string_view m_szDstPort;
    std::string_view m_szOptions;  // between "(" and the last ")"
};

class CRuleParser
{
public:
    CRuleParser();
    virtual ~CRuleParser();
    CRuleParser(const CRuleParser&) = delete;
    CRuleParser& operator=(const CRuleParser&) = delete;

    // Loads every rule file named in the master list. Paths are relative to
    // strRoot ("" = the current directory). Returns 1 when the master list was
    // read (even if some rule files failed), 0 when it cannot be opened or read.
    int ParseSignatureFromRuleFile(const std::string& strRoot = std::string());

    // Reads, descrambles and parses one rule file; strPath is relative to the
    // root given to ParseSignatureFromRuleFile. Returns 1 read, 0 failed.
    int ParseRuleFile(const std::string& strPath);

    // Parses the text of one (descrambled) rule file and indexes the rule
    // sets; strPath names it in messages. Returns 1.
    int ParseRuleText(std::string_view szText, std::string_view strPath);

    static void DescrambleBuffer(uint8_t* pBuffer, const uint8_t* pKey, size_t nLength, size_t nKeyLength);

    // The next master-list entry: the bytes before the next line feed (or the
    // rest of the text when none follows). Adds its length plus one to nConsumed.
    static std::string_view NextMasterEntry(std::string_view szText, size_t& nConsumed);

    // The next rule line of szText, skipping empty lines and lines whose first
    // byte is "#", a space or a tab. nConsumed receives the index of the line
    // feed ending it (or the text's length for a last line without one);
    // nLinesPassed the number of line feeds before the returned line.
    static std::optional<std::string_view> ReadRuleLine(std::string_view szText, size_t& nConsumed,
                                                        size_t& nLinesPassed);

    // Cuts a rule line into its eight fields. Returns 0 when the line has
    // fewer than eight fields or no ")".
    static int SplitRuleLine(std::string_view szLine, RuleFields& fields);

    // Header (address and port fields) into m_pCurHeader.
    int ParseNet(std::string_view szText, int nSide);
    void ParsePort(std::string_view szText, int nSide);
    // Sets the address variables from the local host's addresses, as looked
    // up once per process (bFresh: looked up again now).
    void ResolveLocalHost(bool bFresh = false);
    // The value of "$HOME_NET" and the server variables ("a.b.c.d/32"; empty
    // when the local host could not be resolved). SetHomeNet is for tests.
    const std::string& HomeNet() const { return m_strHomeNet; }
    void SetHomeNet(std::string_view szValue);
    // The host's IPv6 addresses, which "$HOME_NET" adds for IPv6 packets
    // (extended detection); the IPv4 value stays the one above.
    const std::vector<Ip6Prefix>& HomeNet6() const { return m_aHomeNet6; }
    void SetHomeNet6(std::vector<Ip6Prefix> aPrefixes);

    // Options of one rule line into m_pCurOptions; strPath only for messages.
    void ParseRuleOptions(std::string_view szOptions, std::string_view strPath);
    static int GetClassTypeLevel(std::string_view szValue);
    // One content/uricontent item: appends a pattern to m_pCurOptions.
    void ParseContent(std::string_view szItem, size_t nKeywordLength, std::string_view strPath,
                      std::string_view szOptions);

    // Files the working rule by its protocol and port fields.
    void FileRule(std::string_view szProtocol, std::string_view szSrcPort, std::string_view szDstPort);
    void AddRuleToSlot(int nSet);
    static void CopyRule(RuleNode* pDest, const RuleNode* pSource);
    // (Re)builds the index of every rule set, with the pattern matchers the
    // prefilter mode asks for, and hangs it on the set's head node. Run
    // after each rule text; filing a rule drops its set's index until then.
    void IndexRuleSets();
    // How the next IndexRuleSets prefilters by fast patterns.
    void SetPrefilterMode(PrefilterMode mode) { m_prefilterMode = mode; }
    // Whether the store is to serve extended detection: when the ip rules
    // have too many fast patterns to join each protocol's matcher, a second
    // matcher per protocol with both is built, so that one scan serves a
    // packet's two walks. Without it extended detection scans twice, with
    // the same results. Set before loading.
    void SetExtendedMatchers(bool bBuild) { m_bExtendedMatchers = bBuild; }
    // Bytes held by the indexes and matchers.
    size_t IndexMemory() const;
    // ParseRuleText without the indexing (loading indexes once at its end).
    int ParseRuleLines(std::string_view szText, std::string_view strPath);

    // The table of rule sets handed to the analyser with every packet.
    RuleNode* const* RuleSets() const { return m_apRuleSetHead.get(); }
    // Nodes a set holds for its rules' port fields (not those filed there
    // only for a port list, which extended detection alone meets).
    int RuleSetCount(int nSet) const { return m_anRuleSetCount[static_cast<size_t>(nSet)]; }
    // Rule lines read since construction (lines that were not skipped).
    size_t RuleLinesRead() const { return m_nRuleLinesRead; }

    // Where loading is now: the file being read (relative path) and the
    // 1-based line within it (0 while no line is being parsed). Lets a message
    // box name the place it concerns.
    const std::string& CurrentFile() const { return m_strCurFile; }
    // Rule lines read so far that no packet is compared with by their port
    // fields (tcp and udp rules that fit no port class), and rules of
    // protocol ip (walked only with extended detection).
    const std::vector<RulePlace>& RulesOfNoPortClass() const { return m_aNoPortClass; }
    const std::vector<RulePlace>& IpRules() const { return m_aIpRules; }
    size_t CurrentLine() const { return m_nCurLine; }

    // Working records, exposed for tests of the single parsing steps.
    RuleNode* CurrentHeader() { return m_pCurHeader.get(); }
    RuleOptions* CurrentOptions() { return m_pCurOptions.get(); }
    void ClearWorkingRecords();

    const std::array<uint32_t, 33>& NetMasks() const { return m_anNetMask; }

private:
    // Store-owned copies: texts, patterns and address lists live as long as
    // the store and are shared by every node of their rule.
    const char* KeepText(std::string_view szText);
    ContentPattern* NewPattern();
    RuleAddressList* NewAddressList();
    int ParseAddressList(std::string_view szText, RuleAddressList& list);
    int ParseAddress(std::string_view szText, RuleAddress& address);
    // An IPv6 address or prefix: 1 parsed, 0 reported as undefined, -1 (and
    // nothing written) when szText is no IPv6 address.
    int ParseAddress6(std::string_view szText, RuleAddress& address);
    const RuleAddress6* HomeNet6Part(bool bNot);
    const RulePortList* ParsePortList(std::string_view szText);
    // strPath under the root given to ParseSignatureFromRuleFile.
    std::string FullPath(const std::string& strPath) const;

    std::unique_ptr<RuleNode*[]> m_apRuleSetHead;  // kRuleSetSlots entries
    std::array<uint32_t, 33> m_anNetMask{};
    std::array<int32_t, kRuleSetCount> m_anRuleSetCount{};
    std::unique_ptr<RuleNode> m_pCurHeader;
    RuleNode* m_pLastNode = nullptr;
    std::array<RuleNode*, kRuleSetCount> m_apRuleSetTail{};
    std::array<std::unique_ptr<RuleSetIndex>, kRuleSetCount> m_apSetIndex;  // of the non-empty sets
    PrefilterMode m_prefilterMode = PrefilterMode::kAuto;
    // One matcher per protocol: TCP sets, UDP sets, the ICMP set, the ip set.
    std::array<std::unique_ptr<CPatternMatcher>, 4> m_apMatchers;
    // For extended detection, when the ip patterns are too many to join the
    // protocol matchers: each protocol's patterns and then the ip set's.
    std::array<std::unique_ptr<CPatternMatcher>, 4> m_apExtendedMatchers;
    bool m_bExtendedMatchers = false;
    std::unique_ptr<RuleOptions> m_pCurOptions;

    std::string m_strRoot;
    std::string m_strHomeNet;
    std::string m_strCurFile;
    size_t m_nCurLine = 0;
    std::vector<RulePlace> m_aNoPortClass;
    std::vector<RulePlace> m_aIpRules;
    size_t m_nRuleLinesRead = 0;
    // Nesting of variables and bracketed lists in the address being parsed;
    // bounded so that a hostile text cannot exhaust the stack.
    int m_nAddressDepth = 0;

    CRecordPool<RuleNode> m_aNodes;
    CRecordPool<RuleOptions> m_aOptionBlocks;
    CTextPool m_aTexts;
    CRecordPool<ContentPattern> m_aPatterns;
    CRecordPool<RuleAddressList> m_aAddressLists;
    CRecordPool<RuleAddress6> m_aAddress6;
    CRecordPool<RulePortList> m_aPortLists;
    std::vector<Ip6Prefix> m_aHomeNet6;
    // "$HOME_NET"'s IPv6 part, plain and negated, made once per value.
    std::array<const RuleAddress6*, 2> m_apHomeNet6{};
};

}  // namespace tarnwick
