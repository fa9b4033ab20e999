// The boxes of a sensor's worker thread. A worker installs its sensor's gate
// for its thread (CMessageGate::CScope); ShowMessageBox then goes through it:
//
// - once the gate is closed (its sensor was asked to stop) no box is shown;
// - while a box is up, another box with the same text and caption is not
//   shown again, from any worker: a failure that repeats on every alert (an
//   unreachable log server) gives one box, however many sensors meet it;
// - closing the gate lets go of a worker that waits on a box: the box stays
//   up until the user dismisses it, but a stopped sensor is never kept alive
//   by it.
//
// Boxes shown elsewhere (the user-interface thread, the tools' main thread)
// do not pass through a gate.
#pragma once

#include <memory>
#include <string_view>

namespace tarnwick {

class CMessageGate
{
public:
    CMessageGate();
    ~CMessageGate();
    CMessageGate(const CMessageGate&) = delete;
    CMessageGate& operator=(const CMessageGate&) = delete;

    // No box from here on; a worker waiting on one returns. Any thread.
    void Close();
    int Closed() const;

    // Shows the box through the installed CMessageBox and waits until it is
    // dismissed or the gate closes. Returns 1 when the box was shown and
    // dismissed, 0 when it was not shown or the wait was cut short.
    int Show(std::string_view szText, std::string_view szCaption);

    // The gate installed for the calling thread, or nullptr.
    static CMessageGate* Current();

    // Installs a gate for the calling thread for the lifetime of a scope.
    class CScope
    {
    public:
        explicit CScope(CMessageGate& gate);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CMessageGate* m_pPrevious;
    };

private:
    struct Shared;
    std::shared_ptr<Shared> m_pShared;
};

}  // namespace tarnwick
