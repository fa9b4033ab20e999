// The pattern text of a content or uricontent item: a quoted string with
// "|hex hex|" runs and backslash escapes, decoded into the bytes of one
// ContentPattern that is appended to the working rule's list.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "common/MessageBox.h"
#include "rules/ContentSearch.h"
#include "rules/RuleParser.h"
#include "rules/RuleText.h"

namespace tarnwick {

namespace {

constexpr std::string_view kCaptionSignatureContent = "Error in Signature Content";

// No frame holds more bytes (an IPv4 datagram's total length is 16 bits), so
// a longer pattern can never be found.
constexpr size_t kMaxPatternLength = 65535;

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "<text><path><options>": the place of the fault for the user.
void ShowPlacedMessage(std::string_view szText, std::string_view strPath, std::string_view szOptions,
                       std::string_view szCaption)
{
    std::string strText(szText);
    strText += strPath;
    strText += szOptions;
    ShowMessageBox(strText, szCaption);
}

// Decodes the text between the quotes. Offending characters are reported and
// dropped; the result never has more bytes than the text.
std::string DecodePatternText(std::string_view szText, std::string_view strPath, std::string_view szOptions)
{
    std::string strBytes;
    strBytes.reserve(szText.size());
    bool bLiteral = false;  // previous character was an unconsumed backslash
    bool bHexMode = false;  // inside "|...|"
    int nPendingDigit = -1;
    for (const char ch : szText) {
        const auto c = static_cast<uint8_t>(ch);
        if (ch == '|') {
            if (bLiteral) {
                strBytes += '|';
                bLiteral = false;
            } else {
                bHexMode = !bHexMode;
                nPendingDigit = -1;
            }
        } else if (ch == '\\') {
            if (bLiteral)
                strBytes += '\\';
            bLiteral = !bLiteral;
        } else if (ch == '"') {
            if (bLiteral) {
                strBytes += '"';
                bLiteral = false;
            } else {
                ShowPlacedMessage("Error in Option Content literal==0: in table:", strPath, szOptions,
                                  kCaptionSignatureContent);
            }
        } else if (bHexMode) {
            const int nDigit = HexDigitValue(ch);
            if (nDigit >= 0) {
                if (nPendingDigit < 0) {
                    nPendingDigit = nDigit;
                } else {
                    strBytes += static_cast<char>(nPendingDigit << 4 | nDigit);
                    nPendingDigit = -1;
                }
            } else if (ch != ' ') {
                ShowMessageBox("InValid Hex Value in Signature Content", "Invalid Hex Value in Siganture Content");
            }
        } else if ((c >= 0x1F && c <= 0x7E) || bLiteral) {
            // Control and non-ASCII bytes need a backslash.
            strBytes += ch;
            bLiteral = false;
        } else {
            ShowMessageBox("Binary Value Out of Range", "Binary Value Out of range in Signature Content");
        }
    }
    if (bHexMode)
        ShowPlacedMessage("ERROR hexmode=1 in table:", strPath, szOptions, "Error hexmode=1 is not");
    return strBytes;
}

}  // namespace

void CRuleParser::ParseContent(std::string_view szItem, size_t nKeywordLength, std::string_view strPath,
                               std::string_view szOptions)
{
    std::string_view szRest = SkipSpace(szItem.substr(std::min(nKeywordLength, szItem.size())));
    bool bNegated = false;
    if (!szRest.empty() && szRest[0] == '!') {
        bNegated = true;
        szRest.remove_prefix(1);
    }

    // Without both quotes there is no pattern text: the item adds no pattern.
    const size_t nOpen = szRest.find('"');
    if (nOpen == std::string_view::npos) {
        ShowPlacedMessage("Error in Option Content start_ptr==NULL: in table:", strPath, szOptions,
                          kCaptionSignatureContent);
        return;
    }
    const size_t nClose = szRest.rfind('"');
    if (nClose == nOpen) {
        ShowMessageBox("Rule Content Error, end_ptr==NULL", "Signature Content Error!");
        return;
    }
    const std::string_view szText = szRest.substr(nOpen + 1, nClose - nOpen - 1);
    if (szText.empty())
        ShowMessageBox("Pattern Size Error", "Signature Pattern Size Error!");

    const std::string strBytes = DecodePatternText(szText, strPath, szOptions);
    if (strBytes.size() > kMaxPatternLength) {
        ShowMessageBox(std::string(strPath) + " line " + std::to_string(m_nCurLine) + ": content of " +
                           std::to_string(strBytes.size()) + " bytes is longer than any frame (" +
                           std::to_string(kMaxPatternLength) + " bytes); pattern not added",
                       kCaptionSignatureContent);
        return;
    }

    // Find the list's end first: whether this is the rule's first pattern
    // chooses the allocation message.
    RuleOptions& options = *m_pCurOptions;
    ContentPattern** ppLink = &options.pPattern;
    while (*ppLink)
        ppLink = &(*ppLink)->m_pNext;
    const bool bFirst = ppLink == &options.pPattern;

    ContentPattern* pPattern = nullptr;
    try {
        pPattern = NewPattern();
    } catch (const std::bad_alloc&) {
        if (bFirst)
            ShowMessageBox("Error in allocate memory for pPattern", "Error in allocate memory for pPattern");
        else
            ShowMessageBox("Error in Memory Allocation", "Error in Allocate memory for l_pPattern in content parsing");
        return;
    }
    pPattern->m_pPatternBuffer.reset(new (std::nothrow) uint8_t[strBytes.size() + 1]());
    if (!pPattern->m_pPatternBuffer) {
        // Dropped: an empty pattern in its place would match every payload.
        ShowMessageBox("Error in Allocate m_pPatternBuffer", "Error in content parsing Allocate m_pPatternBuffer");
        return;
    }
    std::copy(strBytes.begin(), strBytes.end(), pPattern->m_pPatternBuffer.get());
    pPattern->m_nLength = static_cast<int32_t>(strBytes.size());
    *ppLink = pPattern;
    BuildPatternTables(pPattern);
    pPattern->m_bNegated = bNegated ? 1 : 0;
}

}  // namespace tarnwick
