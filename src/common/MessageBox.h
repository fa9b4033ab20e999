// Modal message boxes of the engine: one text, one caption, one OK button.
//
// The engine never talks to a window system. Whoever hosts it (the Qt window,
// a command-line tool, a test) installs one CMessageBox for the process; the
// engine calls ShowMessageBox() from whatever thread met the failure, and the
// call returns when the box has been dismissed.
//
// The installed box is shared: ShowMessageBox holds its own reference while
// the box is up, so a host may install another box at any time, and the box
// it let go of lives until the last caller returns (possibly on a worker
// thread: a box must not be a window-system object itself).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// Caption of a box shown without one of its own: the platform's default title.
inline constexpr std::string_view kDefaultCaption = "Error";

class CMessageBox
{
public:
    virtual ~CMessageBox() = default;
    // Shows the box and returns once it was dismissed. Must be thread-safe.
    virtual void Show(std::string_view szText, std::string_view szCaption) = 0;
};

// Writes "caption: text" and a line feed to standard error in one write.
class CStderrMessageBox : public CMessageBox
{
public:
    void Show(std::string_view szText, std::string_view szCaption) override;
};

// Keeps every (text, caption) pair in order; for tests.
class CMessageRecorder : public CMessageBox
{
public:
    struct Message {
        std::string m_strText;
        std::string m_strCaption;
        bool operator==(const Message&) const = default;
    };
    void Show(std::string_view szText, std::string_view szCaption) override;
    std::vector<Message> Messages() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_aMessages;
};

// Installs pBox for the process and returns the one it replaces. nullptr
// restores the default, a CStderrMessageBox.
std::shared_ptr<CMessageBox> SetMessageBox(std::shared_ptr<CMessageBox> pBox);
// The box installed now (never null).
std::shared_ptr<CMessageBox> CurrentMessageBox();

void ShowMessageBox(std::string_view szText, std::string_view szCaption = kDefaultCaption);

// Installs a box for the lifetime of a scope. The raw-pointer form does not
// own the box: for a box that outlives every thread that could show it.
class CScopedMessageBox
{
public:
    explicit CScopedMessageBox(std::shared_ptr<CMessageBox> pBox);
    explicit CScopedMessageBox(CMessageBox* pBox);
    ~CScopedMessageBox();
    CScopedMessageBox(const CScopedMessageBox&) = delete;
    CScopedMessageBox& operator=(const CScopedMessageBox&) = delete;

private:
    std::shared_ptr<CMessageBox> m_pPrevious;
};

}  // namespace tarnwick
