// Fuzz target: the input is the (descrambled) text of one rule file, parsed
// into a fresh rule store; messages go to a sink that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/MessageBox.h"
#include "common/SharedSlot.h"
#include "rules/RuleParser.h"

namespace {

class CNullMessageBox : public tarnwick::CMessageBox
{
public:
    void Show(std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CNullMessageBox s_box;
    static const bool s_bInstalled = (tarnwick::SetMessageBox(tarnwick::Unowned<tarnwick::CMessageBox>(s_box)), true);
    (void)s_bInstalled;

    tarnwick::CRuleParser parser;
    // A fixed home network, so that the address variables parse as they do
    // on a host with an address.
    parser.SetHomeNet("10.1.1.1/32");
    parser.ParseRuleText(std::string_view(reinterpret_cast<const char*>(pData), nSize), "fuzz.rules");
    return 0;
}
