#pragma once

#include "qt_host.h"

#include <QStringList>

#include <deque>
#include <functional>

// Real time and Qt's event loop, but nobody to ask: message boxes are
// recorded (and passed to `onMessage`) instead of shown, and the open dialog
// answers from a queue. For tools and end-to-end tests that run the window
// without a person.
class ScriptedHost final : public Host
{
public:
    void Sleep(int ms) override { m_qt.Sleep(ms); }
    bool RepaintPending() override { return m_qt.RepaintPending(); }
    void ShowMessage(const QString& text) override
    {
        messages << text;
        if (onMessage)
            onMessage(text);
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget*) override
    {
        if (dialogAnswers.empty())
            return std::nullopt;
        const QString answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        dialog.FileName = answer;
        return answer;
    }
    void Terminate() override { terminated = true; }
    bool Ending() const override { return terminated; }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_qt.CreateTimer(); }

    QStringList messages;
    std::function<void(const QString&)> onMessage;
    std::deque<QString> dialogAnswers;
    bool terminated = false;

private:
    QtHost m_qt;
};
