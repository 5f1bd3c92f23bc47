#pragma once

#include "host.h"

// The seam on a real display: Qt's event loop, QMessageBox, QFileDialog.
class QtHost final : public Host
{
public:
    // Narrows the GUI thread's timer slack so that the download's 1 ms
    // pauses last 1 ms, not 1 ms plus the kernel's default 50 us of slack.
    QtHost();
    void Sleep(int ms) override;
    bool RepaintPending() override;
    void ShowMessage(const QString& text) override;
    int Ask(const QString& text, const QStringList& choices) override;
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override;
    void Terminate() override;
    bool Ending() const override { return m_ending; }
    // The program ends for a reason of its own (a termination signal).
    void noteEnding() { m_ending = true; }
    std::unique_ptr<PollTimer> CreateTimer() override;

private:
    bool m_ending = false;
};

// The box QtHost::ShowMessage shows, closed with OK after `ms` milliseconds
// as a person did in a recorded session (a replay answers it so).
void showMessageClosedAfter(const QString& text, int ms);

// Bounds Qt's pixmap cache, where the style keeps what it painted (the
// grid's header sections and the like), to a size this window needs: left
// at Qt's 10 MB it fills over tens of minutes of a session and the process
// grows with it.
inline constexpr int kPixmapCacheKb = 1024;
void boundPixmapCache();

// "desc|mask|desc|mask" as the window defines filters, in QFileDialog's form
// "desc (mask);;desc (mask)".
QString qtFileFilter(const QString& filter);
