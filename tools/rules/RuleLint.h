// A second reading of rule text beside the loader, for `tarnwick-rules
// check`: values the loader takes without a word but that cannot mean what
// was written. Numbers out of range (ports above 65535, sids and offsets
// beyond 32 bits, masks above 32), keywords left without a value, a sid used
// twice, and contents that a live sensor can never see (they lie past the
// payload bytes of a 68-byte frame).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct RuleFields;

struct LintWarning {
    std::string m_strFile;
    size_t m_nLine = 0;  // 1-based
    std::string m_strText;
};

class CRuleLinter
{
public:
    // Reads one rule file's plain text; strFile names it in the warnings.
    // Files are read in master-list order (a sid's first use is its home).
    void LintFile(const std::string& strFile, std::string_view szText);
    const std::vector<LintWarning>& Warnings() const { return m_aWarnings; }

private:
    void LintHeader(const RuleFields& fields);
    void LintOptions(const RuleFields& fields);
    void Warn(std::string strText);

    std::string m_strFile;
    size_t m_nLine = 0;
    std::map<int32_t, std::string> m_aSidHomes;  // sid -> "FILE:LINE" of its first use
    std::vector<LintWarning> m_aWarnings;
};

}  // namespace tarnwick
