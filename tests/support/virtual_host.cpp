#include "virtual_host.h"

#include <algorithm>
#include <limits>
#include <optional>

class VirtualTimer final : public PollTimer
{
public:
    explicit VirtualTimer(VirtualHost& host) : m_host(&host) { host.m_timers.push_back(this); }
    ~VirtualTimer() override
    {
        if (m_host)
            std::erase(m_host->m_timers, this);
    }
    // Enabling starts the interval afresh, also on a running timer, as
    // QTimer::start() does; that makes it a new activation.
    void setEnabled(bool enabled) override
    {
        if (enabled) {
            m_dueUs = m_host->clock().nowUs() + m_intervalMs * 1000LL;
            ++m_activation;
        }
        m_enabled = enabled;
    }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(int ms) override { m_intervalMs = ms; }
    int interval() const override { return m_intervalMs; }

    VirtualHost* m_host;
    bool m_enabled = false;
    int m_intervalMs = 1000;
    std::int64_t m_dueUs = 0;
    // Counts the starts; the activation whose handler is running, if any.
    std::uint64_t m_activation = 0;
    std::optional<std::uint64_t> m_firing;
};

VirtualHost::~VirtualHost()
{
    for (VirtualTimer* timer : m_timers)
        timer->m_host = nullptr;
}

void VirtualHost::Sleep(int ms)
{
    ++sleeps;
    m_clock.advanceMs(ms);
}

void VirtualHost::fireDueTimers()
{
    // Like a real event loop: an overdue timer fires once, then waits a
    // whole interval from now.
    const std::vector<VirtualTimer*> timers = m_timers;
    for (VirtualTimer* timer : timers) {
        if (std::find(m_timers.begin(), m_timers.end(), timer) == m_timers.end())
            continue;
        if (!timer->m_enabled || timer->m_dueUs > m_clock.nowUs())
            continue;
        // As in Qt's event loop, a timer does not fire again inside its own
        // handler unless the handler has started it anew.
        if (timer->m_firing == timer->m_activation)
            continue;
        timer->m_dueUs = m_clock.nowUs() + timer->m_intervalMs * 1000LL;
        if (!timer->onTimer)
            continue;
        const std::optional<std::uint64_t> outer = timer->m_firing;
        timer->m_firing = timer->m_activation;
        timer->onTimer();
        if (std::find(m_timers.begin(), m_timers.end(), timer) != m_timers.end())
            timer->m_firing = outer;
    }
}

void VirtualHost::runFor(int ms)
{
    const std::int64_t endUs = m_clock.nowUs() + ms * 1000LL;
    for (;;) {
        std::int64_t nextUs = std::numeric_limits<std::int64_t>::max();
        for (const VirtualTimer* timer : m_timers)
            if (timer->m_enabled)
                nextUs = std::min(nextUs, timer->m_dueUs);
        if (nextUs > endUs)
            break;
        m_clock.advanceUs(nextUs - m_clock.nowUs());
        fireDueTimers();
    }
    m_clock.advanceUs(endUs - m_clock.nowUs());
}

void VirtualHost::ShowMessage(const QString& text)
{
    messages << text;
    if (onMessage)
        onMessage(text);
}

std::optional<QString> VirtualHost::ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget*)
{
    lastDialog = dialog;
    if (dialogAnswers.empty())
        return std::nullopt;
    std::optional<QString> answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    if (answer)
        dialog.FileName = *answer;
    return answer;
}

std::unique_ptr<PollTimer> VirtualHost::CreateTimer()
{
    return std::make_unique<VirtualTimer>(*this);
}
