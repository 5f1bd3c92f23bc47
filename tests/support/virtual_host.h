#pragma once

#include "host.h"
#include "qt_printers.h"
#include "virtual_clock.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

class VirtualTimer;

// The host seam for tests: pauses move a virtual clock, timer ticks fall due
// as virtual time passes, message boxes are recorded instead of shown, and
// the open dialog answers from a queue.
class VirtualHost final : public Host
{
public:
    explicit VirtualHost(VirtualClock& clock) : m_clock(clock) {}
    ~VirtualHost() override;

    void Sleep(int ms) override;
    std::int64_t NowMs() const override { return m_clock.nowUs() / 1000; }
    bool RepaintPending() override
    {
        ++repaints;
        if (onRepaint)
            onRepaint();
        return std::exchange(m_escapePressed, false);
    }
    // The person presses Esc; the next RepaintPending reports it.
    void pressEscape() { m_escapePressed = true; }
    void ShowMessage(const QString& text) override;
    // A question is recorded and answered from `answers`, first in first
    // out; an empty queue closes the box without a choice.
    int Ask(const QString& text, const QStringList& choices) override
    {
        questions << text + QStringLiteral(" [") + choices.join(QStringLiteral(" | ")) +
                         QStringLiteral("]");
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override;
    void Terminate() override { terminated = true; }
    bool Ending() const override { return terminated; }
    std::unique_ptr<PollTimer> CreateTimer() override;
    // Each handler a person's action ran, by the name the trace gives it.
    void noteHandlerRun(const QString& handler, const QString& detail) override
    {
        static_cast<void>(detail);
        handlerRuns << handler;
    }

    // Lets the message loop run idle for `ms`: every timer tick that falls
    // due in that time runs, in order.
    void runFor(int ms);

    VirtualClock& clock() { return m_clock; }

    QStringList messages;
    QStringList questions;
    std::deque<int> answers;
    QStringList handlerRuns;
    // Called while a message box is up, before it is closed (a person
    // resetting the board at the prompt, for instance).
    std::function<void(const QString&)> onMessage;
    // Called whenever the window lets paint events through.
    std::function<void()> onRepaint;
    // Answers of the open dialog, first in first out; an empty queue cancels.
    std::deque<std::optional<QString>> dialogAnswers;
    OpenDialogSettings lastDialog;
    bool terminated = false;
    int repaints = 0;
    // The pauses the window slept through.
    int sleeps = 0;

private:
    friend class VirtualTimer;
    void fireDueTimers();

    VirtualClock& m_clock;
    std::vector<VirtualTimer*> m_timers;
    bool m_escapePressed = false;
};
