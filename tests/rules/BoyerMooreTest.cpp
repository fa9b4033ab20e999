// Boyer-Moore tables and search, the offset/depth window and the per-rule
// content check, compared with a naive search over the same windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rules/ContentSearch.h"

namespace tarnwick {
namespace {

// Test-side description of one content pattern; the field types follow those of ContentPattern, so
// values such as INT32_MIN or a negative depth reach the code under test unchanged.
struct PatternSpec {
    std::string strBytes;
    int32_t nOffset = 0;
    int32_t nDepth = 0;
    int32_t bNocase = 0;
    uint8_t bNegated = 0;
};

// Builds a ContentPattern from a spec and lets BuildPatternTables fill its tables.
std::unique_ptr<ContentPattern> MakePattern(const PatternSpec& shape)
{
    auto pPattern = std::make_unique<ContentPattern>();
    pPattern->m_nLength = static_cast<int32_t>(shape.strBytes.size());
    // One extra byte is allocated and make_unique value-initialises the array, so the buffer
    // always ends in a zero byte after the pattern.
    pPattern->m_pPatternBuffer = std::make_unique<uint8_t[]>(shape.strBytes.size() + 1);
    std::copy(shape.strBytes.begin(), shape.strBytes.end(), pPattern->m_pPatternBuffer.get());
    pPattern->m_nOffset = shape.nOffset;
    pPattern->m_nDepth = shape.nDepth;
    pPattern->m_bNocase = shape.bNocase;
    pPattern->m_bNegated = shape.bNegated;
    // The tables are built only after every field is set, because the nocase flag decides whether
    // they come from the upper-cased bytes.
    BuildPatternTables(pPattern.get());
    return pPattern;
}

// Payload bytes in an allocation of exactly their size, so that a read past
// either end is an AddressSanitizer report.
struct Payload {
    explicit Payload(std::string_view sz) : m_aBytes(sz.begin(), sz.end()) {}
    // An empty payload is handed over as a null pointer, so every search is also run with null
    // data and size 0.
    const uint8_t* Data() const { return m_aBytes.empty() ? nullptr : m_aBytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_aBytes.size()); }
    std::vector<uint8_t> m_aBytes;
};

// ASCII letters only: any other byte, such as '[' against '{', which also differ by 32, stays as
// it is.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Reference: plain substring search in the window [offset, offset + depth)
// clipped to the payload; a window that does not start on a payload byte
// never matches.
bool NaiveSearch(const Payload& payload, const PatternSpec& shape)
{
    // Sizes and windows are worked in 64 bits, so offset + depth near INT32_MAX cannot overflow
    // here.
    const int64_t nSize = payload.Size();
    // A negative offset, or one at or past the end, fails before any byte is read, even for an
    // empty pattern; an empty payload therefore never matches.
    if (shape.nOffset < 0 || shape.nOffset >= nSize)
        return false;
    int64_t nWindow = nSize - shape.nOffset;
    // A depth of zero or below leaves the window running to the payload's end. Example: offset 4,
    // depth 3 on "xxxxGETxx" gives the window [4, 7), which is "GET".
    if (shape.nDepth > 0)
        nWindow = std::min<int64_t>(nWindow, shape.nDepth);
    const auto itBegin = payload.m_aBytes.begin() + shape.nOffset;
    const auto itEnd = itBegin + nWindow;
    auto Equal = [&](uint8_t a, char b) {
        return shape.bNocase ? Upper(a) == Upper(static_cast<uint8_t>(b)) : a == static_cast<uint8_t>(b);
    };
    // std::search returns itBegin for an empty pattern, so an empty pattern matches whenever the
    // window holds at least one byte.
    return std::search(itBegin, itEnd, shape.strBytes.begin(), shape.strBytes.end(), Equal) != itEnd;
}

// Reference of the rule check: a payload too short for the offset, or for
// the pattern when offset + depth reaches past it, fails whatever the negation.
bool NaiveCheck(const Payload& payload, const std::vector<PatternSpec>& aSpecs)
{
    const int64_t nSize = payload.Size();
    for (const PatternSpec& shape : aSpecs) {
        const int64_t nOffset = shape.nOffset;
        // An offset equal to the size is not refused here; it falls through to the search, which
        // fails, so only a negated pattern can pass.
        if (nOffset > nSize)
            return false;
        const int64_t nRest = nSize - nOffset;
        // Both conditions are needed: "evil!" with depth 10 on "evil" gives 0 + 10 > 4 and a rest
        // of 4 bytes < 5, so the rule fails even though the pattern is negated. A negative offset
        // makes the rest larger than the size and never trips this.
        if (nOffset + shape.nDepth > nSize && (nRest <= 0 || nRest < static_cast<int64_t>(shape.strBytes.size())))
            return false;
        // A negated pattern passes only when the search fails, a plain one only when it succeeds;
        // every pattern in the list must pass.
        if (NaiveSearch(payload, shape) == (shape.bNegated != 0))
            return false;
    }
    return true;
}

int BmSearch(const Payload& payload, const ContentPattern& pattern)
{
    // Calls the raw searches directly, bypassing the offset/depth window, with the case-folding
    // variant chosen by the pattern's flag; 1 is read as found.
    auto pfnSearch = pattern.m_bNocase ? BoyerMooreSearchNoCase : BoyerMooreSearch;
    return pfnSearch(payload.Data(), static_cast<int32_t>(payload.Size()), pattern.m_pPatternBuffer.get(),
                     pattern.m_nLength, pattern.m_pSkipTable.get(), pattern.m_pShiftTable.get());
}

std::string RandomText(std::mt19937& rng, std::string_view szAlphabet, size_t nLength)
{
    // The alphabet must not be empty, or size() - 1 wraps round.
    std::uniform_int_distribution<size_t> pick(0, szAlphabet.size() - 1);
    std::string str(nLength, '\0');
    for (char& c : str)
        c = szAlphabet[pick(rng)];
    return str;
}

// The skip value of a byte is the pattern length minus its last index, and length + 1 for absent
// bytes. For "abca": 'a' last at 3 gives 1, 'b' at 1 gives 3, 'c' at 2 gives 2, and 'd' or 0xFF
// give 5.
TEST(BoyerMooreTables, SkipTableKeepsLastOccurrence)
{
    const auto pPattern = MakePattern({"abca"});
    const int32_t* pSkip = pPattern->m_pSkipTable.get();
    ASSERT_NE(pSkip, nullptr);
    EXPECT_EQ(pSkip['a'], 1);
    EXPECT_EQ(pSkip['b'], 3);
    EXPECT_EQ(pSkip['c'], 2);
    EXPECT_EQ(pSkip['d'], 5);
    EXPECT_EQ(pSkip[0xFF], 5);
}

TEST(BoyerMooreTables, LengthsZeroAndOne)
{
    // An empty pattern still gets a skip table, every entry 0 + 1 = 1, but no shift table.
    const auto pEmpty = MakePattern({""});
    ASSERT_NE(pEmpty->m_pSkipTable, nullptr);
    EXPECT_EQ(pEmpty->m_pSkipTable['x'], 1);
    EXPECT_EQ(pEmpty->m_pShiftTable, nullptr);

    const auto pOne = MakePattern({"x"});
    ASSERT_NE(pOne->m_pShiftTable, nullptr);
    EXPECT_EQ(pOne->m_pShiftTable[0], 1);
    EXPECT_EQ(pOne->m_pSkipTable['x'], 1);
    EXPECT_EQ(pOne->m_pSkipTable['y'], 2);
}

TEST(BoyerMooreTables, NocaseTablesComeFromUpperCase)
{
    // "aBc" is tabled as "ABC": 'A' at 0 gives 3, 'C' at 2 gives 1, and 'a', absent from "ABC",
    // gives 4; the stored bytes keep their case.
    const auto pPattern = MakePattern({"aBc", 0, 0, 1});
    EXPECT_EQ(pPattern->m_pSkipTable['A'], 3);
    EXPECT_EQ(pPattern->m_pSkipTable['C'], 1);
    EXPECT_EQ(pPattern->m_pSkipTable['a'], 4);  // lower case is never looked up
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(pPattern->m_pPatternBuffer.get())), "aBc");
}

// Every pattern of up to 7 bytes over {a,b} against every text of up to 10:
// periodic patterns and overlapping suffixes exercise the shift table.
TEST(BoyerMooreSearch, ExhaustiveBinaryAlphabetAgreesWithNaive)
{
    // Builds every string over {a,b} up to the given length, shortest first; an index loop is used
    // because the vector grows while it is read. Length 7 gives 255 patterns, length 10 gives 2047
    // texts.
    auto AllTexts = [](size_t nMaxLength) {
        std::vector<std::string> aTexts{""};
        for (size_t i = 0; i < aTexts.size(); ++i) {
            if (aTexts[i].size() < nMaxLength) {
                aTexts.push_back(aTexts[i] + 'a');
                aTexts.push_back(aTexts[i] + 'b');
            }
        }
        return aTexts;
    };
    const std::vector<std::string> aPatterns = AllTexts(7);
    const std::vector<std::string> aTexts = AllTexts(10);
    int nFailures = 0;
    for (const std::string& strPattern : aPatterns) {
        const auto pPattern = MakePattern({strPattern});
        for (const std::string& strText : aTexts) {
            const Payload payload(strText);
            // The expectation comes from std::string::find, which finds the empty pattern in every
            // text, including the empty one.
            const bool bExpected = strText.find(strPattern) != std::string::npos;
            // Only the first ten disagreements are reported, to keep the output short; the count
            // below still fails the test for any number.
            if ((BmSearch(payload, *pPattern) == 1) != bExpected && ++nFailures <= 10)
                ADD_FAILURE() << "pattern \"" << strPattern << "\" text \"" << strText << "\" expected " << bExpected;
        }
    }
    EXPECT_EQ(nFailures, 0);
}

TEST(BoyerMooreSearch, RandomPatternsAgreeWithNaive)
{
    struct Alphabet {
        std::string_view szLetters;
        int32_t bNocase;
    };
    const Alphabet aAlphabets[] = {
        {"ab", 0}, {"abc", 0}, {"abcd", 0}, {"aAbB", 1}, {"xXyY\x01\xff", 1}, {"abcdefghijklmnopqrstuvwxyz", 0},
    };
    // A fixed seed makes every round, and so every reported failure, repeatable.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> patternLength(1, 40);
    std::uniform_int_distribution<size_t> payloadLength(0, 200);
    int nFailures = 0;
    for (const Alphabet& alphabet : aAlphabets) {
        for (int nRound = 0; nRound < 3000; ++nRound) {
            PatternSpec shape{RandomText(rng, alphabet.szLetters, patternLength(rng)), 0, 0, alphabet.bNocase};
            std::string strPayload = RandomText(rng, alphabet.szLetters, payloadLength(rng));
            // Plant the pattern (sometimes in another case) in a third of the payloads.
            if (nRound % 3 == 0 && strPayload.size() >= shape.strBytes.size()) {
                std::string strPlant = shape.strBytes;
                // For nocase alphabets the planted copy is upper-cased, so a find depends on case
                // folding.
                if (alphabet.bNocase)
                    std::transform(strPlant.begin(), strPlant.end(), strPlant.begin(),
                                   [](char c) { return static_cast<char>(Upper(static_cast<uint8_t>(c))); });
                const size_t nAt = std::uniform_int_distribution<size_t>(0, strPayload.size() - strPlant.size())(rng);
                strPayload.replace(nAt, strPlant.size(), strPlant);
            }
            const Payload payload(strPayload);
            const auto pPattern = MakePattern(shape);
            if ((BmSearch(payload, *pPattern) == 1) != NaiveSearch(payload, shape) && ++nFailures <= 10)
                ADD_FAILURE() << "pattern \"" << shape.strBytes << "\" payload \"" << strPayload << "\"";
        }
    }
    EXPECT_EQ(nFailures, 0);
}

TEST(BoyerMooreSearch, RandomWindowsAgreeWithNaive)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> patternLength(0, 5);
    std::uniform_int_distribution<size_t> payloadLength(0, 40);
    // Offsets and depths run below zero and past the payload's 40-byte maximum, and patterns may
    // be empty, so every edge of the window rules is drawn.
    std::uniform_int_distribution<int32_t> offset(-3, 20);
    std::uniform_int_distribution<int32_t> depth(-2, 30);
    std::uniform_int_distribution<int> coin(0, 1);
    int nFailures = 0;
    for (int nRound = 0; nRound < 20000; ++nRound) {
        // Odd rounds use two patterns, so CheckContent is also tested over a chain.
        std::vector<PatternSpec> aSpecs(1 + nRound % 2);
        for (PatternSpec& shape : aSpecs) {
            shape = {RandomText(rng, "abAB", patternLength(rng)), offset(rng), depth(rng), coin(rng),
                    static_cast<uint8_t>(coin(rng))};
        }
        const Payload payload(RandomText(rng, "abAB", payloadLength(rng)));
        std::vector<std::unique_ptr<ContentPattern>> apPatterns;
        for (const PatternSpec& shape : aSpecs) {
            apPatterns.push_back(MakePattern(shape));
            // Each new pattern is linked from the one before it; apPatterns keeps ownership, so
            // the links stay valid for the round.
            if (apPatterns.size() > 1)
                apPatterns[apPatterns.size() - 2]->m_pNext = apPatterns.back().get();
        }
        // SearchPattern is compared for the first pattern alone, CheckContent for the whole chain
        // against NaiveCheck.
        const bool bSearchAgrees = (SearchPattern(payload.Data(), payload.Size(), apPatterns[0].get()) == 1) ==
                                   NaiveSearch(payload, aSpecs[0]);
        const bool bCheckAgrees =
            (CheckContent(apPatterns[0].get(), payload.Data(), payload.Size()) == 1) == NaiveCheck(payload, aSpecs);
        if ((!bSearchAgrees || !bCheckAgrees) && ++nFailures <= 10) {
            const PatternSpec& s = aSpecs[0];
            ADD_FAILURE() << "round " << nRound << " pattern \"" << s.strBytes << "\" offset " << s.nOffset
                          << " depth " << s.nDepth << " nocase " << s.bNocase << " negated " << int(s.bNegated);
        }
    }
    EXPECT_EQ(nFailures, 0);
}

TEST(ContentWindow, EdgeCases)
{
    struct Case {
        const char* szName;
        PatternSpec shape;
        std::string_view szPayload;
        // Per the cases below, SearchPattern reports whether the bytes lie in the window whatever
        // the negation, while CheckContent inverts the answer for a negated pattern.
        int nSearch;  // SearchPattern
        int nCheck;   // CheckContent of this pattern alone
    };
    const Case aCases[] = {
        {"GET at offset 4 within depth 3", {"GET", 4, 3}, "xxxxGETxx", 1, 1},
        {"GET one byte late for offset 4 depth 3", {"GET", 4, 3}, "xxxxxGETx", 0, 0},
        {"GET before offset 4", {"GET", 4, 3}, "GETxxxxxx", 0, 0},
        {"GET at the start with depth 3", {"GET", 0, 3}, "GETxx", 1, 1},
        {"GET past depth 3", {"GET", 0, 3}, "xGETx", 0, 0},
        {"10 bytes, depth 100, payload 8", {"0123456789", 0, 100}, "01234567", 0, 0},
        {"negated and absent", {"evil", 0, 0, 0, 1}, "harmless", 0, 1},
        {"negated and present", {"evil", 0, 0, 0, 1}, "an evil one", 1, 0},
        {"negated, payload shorter than offset", {"evil", 20, 0, 0, 1}, "short", 0, 0},
        {"negated, depth past a payload shorter than the pattern", {"evil!", 0, 10, 0, 1}, "evil", 0, 0},
        {"empty pattern in a payload", {""}, "x", 1, 1},
        {"empty pattern in an empty payload", {""}, "", 0, 0},
        {"empty pattern with offset at the payload's end", {"", 3}, "abc", 0, 0},
        {"empty pattern one byte before the end", {"", 2}, "abc", 1, 1},
        {"pattern ends on the payload's last byte", {"yz", 0, 0}, "wxyz", 1, 1},
        {"offset equal to the size", {"a", 4}, "aaaa", 0, 0},
        {"negative offset never reads before the payload", {"ab", -5}, "abab", 0, 0},
        {"negative offset, negated", {"ab", -5, 0, 0, 1}, "abab", 0, 1},
        {"negative depth is no limit", {"cd", 0, -1}, "abcd", 1, 1},
        {"depth INT32_MAX", {"cd", 0, INT32_MAX}, "abcd", 1, 1},
        {"offset and depth INT32_MAX", {"cd", INT32_MAX, INT32_MAX}, "abcd", 0, 0},
        {"offset INT32_MIN", {"cd", INT32_MIN, INT32_MAX}, "abcd", 0, 0},
        {"nocase abc in ABC", {"abc", 0, 0, 1}, "xxABC", 1, 1},
        {"nocase abc in aBc", {"abc", 0, 0, 1}, "aBcxx", 1, 1},
        {"nocase abc in abc", {"abc", 0, 0, 1}, "xabcx", 1, 1},
        {"case matters without nocase", {"abc"}, "xxABC", 0, 0},
        {"nocase leaves non-letters alone", {"a[", 0, 0, 1}, "A{", 0, 0},
    };
    // SCOPED_TRACE puts the case's name on any failure inside the loop.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        const auto pPattern = MakePattern(c.shape);
        const Payload payload(c.szPayload);
        EXPECT_EQ(SearchPattern(payload.Data(), payload.Size(), pPattern.get()), c.nSearch);
        EXPECT_EQ(CheckContent(pPattern.get(), payload.Data(), payload.Size()), c.nCheck);
    }
}

TEST(ContentWindow, EveryPatternOfTheRuleMustHold)
{
    const Payload payload("USER root\r\nPASS x");
    for (const bool bReversed : {false, true}) {
        SCOPED_TRACE(bReversed);
        // Each pattern is searched from the payload's start, so the order of the patterns in the
        // chain does not change the result.
        auto pFirst = MakePattern({bReversed ? "PASS" : "USER"});
        auto pSecond = MakePattern({bReversed ? "USER" : "PASS"});
        pFirst->m_pNext = pSecond.get();
        EXPECT_EQ(CheckContent(pFirst.get(), payload.Data(), payload.Size()), 1);
        auto pAbsent = MakePattern({"QUIT"});
        // One absent pattern at the end of the chain is enough to fail the whole rule.
        pSecond->m_pNext = pAbsent.get();
        EXPECT_EQ(CheckContent(pFirst.get(), payload.Data(), payload.Size()), 0);
    }
    // A rule with no patterns holds for any payload.
    EXPECT_EQ(CheckContent(nullptr, payload.Data(), payload.Size()), 1);
}

}  // namespace
}  // namespace tarnwick
