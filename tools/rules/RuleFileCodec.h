// Packing and unpacking of the rule store's files: the master list
// "bin_rule_data/allrules.bin" (one rule file name per line, each ended by a
// line feed) and one "bin_rule_data/bin_<name>" per rule file, both scrambled
// with the repeating 39-byte key of the rule store. Used by the
// tarnwick-rules tool and by tests that need packed rule files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One plain-text rule file: the name the master list gives it and its bytes.
struct RuleFileEntry {
    std::string m_strName;
    std::string m_strText;
};

// XORs aBytes in place with the repeating scrambling key; aBytes[0] is byte 0
// of a file. Scrambling and descrambling are the same operation.
void ScrambleBytes(std::span<uint8_t> aBytes);
std::string ScrambleText(std::string_view szText);

// 1 when szName can be a master-list entry that names a file inside
// bin_rule_data/: not empty, not "." or "..", no line feed, no "/", no zero byte.
int IsValidRuleFileName(std::string_view szName);

// Whole-file reads and writes; on failure strError is "<path>: <strerror>".
int ReadFileBytes(const std::string& strPath, std::string& strData, std::string& strError);
int WriteFileBytes(const std::string& strPath, std::string_view szData, std::string& strError);

// Writes strDir/bin_rule_data/bin_<name> for every entry, in order, then the
// master list strDir/bin_rule_data/allrules.bin; creates the directories as
// needed. Refuses invalid and repeated names before writing anything.
// Returns 1 written, 0 with strError set.
int PackRuleFiles(std::span<const RuleFileEntry> aEntries, const std::string& strDir, std::string& strError);

// Reads strDir/bin_rule_data back into plain entries, in master-list order.
// A last entry without its line feed is taken as it stands (the rule store
// reads it the same way). Returns 1 read, 0 with strError set.
int UnpackRuleFiles(const std::string& strDir, std::vector<RuleFileEntry>& aEntries, std::string& strError);

// strDir joined with a relative path ("" means the current directory).
std::string JoinPath(const std::string& strDir, std::string_view szRelative);

}  // namespace tarnwick
