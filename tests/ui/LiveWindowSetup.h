// What the window tests on a live adapter share: veth pairs in a network
// namespace of their own, the test rules in a temporary data directory, the
// message boxes recorded, and this thread (the window's, which lists and
// opens the adapters) inside the namespace for the set-up's lifetime.
//
//   test::CLiveWindowSetup live(1);
//   if (!live.NetworkOk()) QSKIP(live.Error().c_str());
//   QVERIFY2(live.Ok(), live.Error().c_str());
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/MessageBox.h"
#include "engine/NetnsFixture.h"
#include "support/TestSupport.h"

namespace tarnwick::ui {
class CTarnwickDlg;
}

namespace tarnwick::test {

class CLiveWindowSetup
{
public:
    explicit CLiveWindowSetup(int nPairs);
    ~CLiveWindowSetup();
    CLiveWindowSetup(const CLiveWindowSetup&) = delete;
    CLiveWindowSetup& operator=(const CLiveWindowSetup&) = delete;

    // The namespace could be made (false without CAP_NET_ADMIN: skip).
    bool NetworkOk() const { return m_net.Ok(); }
    // Everything is in place; otherwise Error() says what is not.
    bool Ok() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    CTestNetwork& Network() { return m_net; }
    CMessageRecorder& Messages() { return *m_pRecorder; }

private:
    CTestNetwork m_net;
    CTempDir m_dir;
    std::shared_ptr<CMessageRecorder> m_pRecorder = std::make_shared<CMessageRecorder>();
    CScopedMessageBox m_box;
    std::unique_ptr<CNetnsScope> m_pScope;
    std::string m_strError;
};

// Chooses the settings page's line of adapter szName and presses Apply, as
// a user does; false when no line names it.
bool ApplyAdapter(ui::CTarnwickDlg& dlg, std::string_view szName);

}  // namespace tarnwick::test
