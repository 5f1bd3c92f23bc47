#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The file-open dialog's settings, as the window defines them.
struct OpenDialogSettings
{
    QString DefaultExt = QStringLiteral(".mod");
    // Entries "description|mask", separated by '|' as well.
    QString Filter = QStringLiteral("*.mod|*.mod");
    QString FileName;
};

// A timer that calls `onTimer` every `interval()` ms while enabled.
class PollTimer
{
public:
    virtual ~PollTimer() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    std::function<void()> onTimer;
};

// Everything the window does that waits, asks the person or ends the
// program goes through this seam. The Qt implementation does it for real;
// tests substitute a virtual clock and recorded messages.
class Host
{
public:
    virtual ~Host() = default;

    // Blocks the GUI thread for `ms` milliseconds.
    virtual void Sleep(int ms) = 0;
    // Milliseconds on a steady clock, for the session's deadlines.
    virtual std::int64_t NowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Lets pending paint requests through while a handler is at work; no
    // click or key reaches the window meanwhile. True when the person
    // pressed Esc since the last call: the one key a download listens for.
    [[nodiscard]] virtual bool RepaintPending() = 0;
    // A modal box with `text` and OK; its caption is the application title.
    virtual void ShowMessage(const QString& text) = 0;
    // A modal box with `text` and a button for each of `choices`; the index
    // of the one pressed, or -1 when the box was closed without one.
    virtual int Ask(const QString& text, const QStringList& choices)
    {
        static_cast<void>(text);
        static_cast<void>(choices);
        return -1;
    }
    // Runs the open dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog,
                                                     QWidget* parent) = 0;
    // Asks the message loop to end after the current message.
    virtual void Terminate() = 0;
    // True once the program has been asked to end: a handler still at work
    // (a connect whose prompt was up) starts nothing more.
    virtual bool Ending() const = 0;
    virtual std::unique_ptr<PollTimer> CreateTimer() = 0;
    // Told of each handler a person's action runs, before it runs, with what
    // it acts on; the protocol trace records it. Nothing by default.
    virtual void noteHandlerRun(const QString& handler, const QString& detail)
    {
        static_cast<void>(handler);
        static_cast<void>(detail);
    }
};
