// Rule loading for the command-line tools: every message box of the load is
// printed with the place it concerns, and a load that left out rules the
// user asked for is refused.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageBox.h"

namespace tarnwick {

class CRuleParser;

// Prints each box as one line: "FILE:LINE: caption: text", "FILE: caption:
// text" when no line is concerned, "caption: text" when no file is (the
// place is where the store is reading). Notes the files the store could
// not read.
class CPlacedMessageBox : public CMessageBox
{
public:
    explicit CPlacedMessageBox(std::FILE* pOut) : m_pOut(pOut) {}
    // The store whose place prefixes the boxes; nullptr: none.
    void SetParser(const CRuleParser* pParser);
    void Show(std::string_view szText, std::string_view szCaption) override;
    size_t Shown() const;
    // Rule-store files (relative to its root) that could not be read, in order.
    std::vector<std::string> UnreadFiles() const;

private:
    mutable std::mutex m_mutex;
    std::FILE* m_pOut;
    const CRuleParser* m_pParser = nullptr;
    size_t m_nShown = 0;
    std::vector<std::string> m_aUnread;
};

// Loads the rule store of the current directory, its boxes on standard
// error with their places. Returns the store; or nullptr, after naming the
// file on standard error ("PROGRAM: cannot load the rules: PATH: reason"),
// when the master list or a file it names could not be read, or when no rule
// was loaded at all. bExtended: the store serves extended detection.
std::shared_ptr<CRuleParser> LoadToolRules(std::string_view szProgram, bool bExtended = false);

}  // namespace tarnwick
