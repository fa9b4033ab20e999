// Builds scrambled rule trees for loading tests: root/bin_rule_data/allrules.bin
// and root/bin_rule_data/bin_<name>, scrambled as the loader expects.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/RuleParser.h"
#include "support/TestSupport.h"

namespace tarnwick::test {

// Scrambling is its own inverse.
inline std::string Scramble(std::string_view szPlain)
{
    std::string str(szPlain);
    CRuleParser::DescrambleBuffer(reinterpret_cast<uint8_t*>(str.data()), g_abScrambleKey, str.size(),
                                  kScrambleKeyLength);
    return str;
}

struct RuleFileText {
    std::string m_strName;  // the file is bin_rule_data/bin_<name>
    std::string m_strText;  // plain text, scrambled on writing
};

// Writes the master list and the rule files under strRoot; true on success.
inline bool WriteRuleTree(const std::string& strRoot, std::string_view szMaster,
                          const std::vector<RuleFileText>& aFiles)
{
    bool bOk = WriteFile(strRoot + "/" + std::string(kMasterListPath), Scramble(szMaster));
    for (const RuleFileText& file : aFiles)
        bOk = WriteFile(strRoot + "/" + std::string(kRuleFilePrefix) + file.m_strName, Scramble(file.m_strText)) && bOk;
    return bOk;
}

}  // namespace tarnwick::test
