#pragma once

#include "host.h"

// The seam on a real display: Qt's event loop, QMessageBox, QFileDialog.
class QtHost final : public Host
{
public:
    void Sleep(int ms) override;
    void ProcessMessages() override;
    void RepaintPending() override;
    void ShowMessage(const QString& text) override;
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override;
    void Terminate() override;
    std::unique_ptr<PollTimer> CreateTimer() override;
};

// "desc|mask|desc|mask" as the window defines filters, in QFileDialog's form
// "desc (mask);;desc (mask)".
QString qtFileFilter(const QString& filter);
