#pragma once

#include "host.h"

#include <memory>
#include <optional>
#include <utility>

// A host that answers the first open dialog with a module given beforehand
// (the command line's), as if the person had chosen it, and hands
// everything else, later dialogs included, to the host it wraps. Clicking
// Open with it at start opens that module exactly as the button does.
class OpenAtStartHost final : public Host
{
public:
    OpenAtStartHost(Host& inner, std::optional<QString> module)
        : m_inner(inner), m_module(std::move(module))
    {
    }

    // True until the module has been handed out.
    bool hasModule() const { return m_module.has_value(); }

    void Sleep(int ms) override { m_inner.Sleep(ms); }
    bool RepaintPending() override { return m_inner.RepaintPending(); }
    void ShowMessage(const QString& text) override { m_inner.ShowMessage(text); }
    int Ask(const QString& text, const QStringList& choices) override
    {
        return m_inner.Ask(text, choices);
    }
    // The module, once, remembered in the dialog's settings as a chosen file
    // is; then the wrapped host's dialog.
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override
    {
        if (!m_module)
            return m_inner.ExecuteOpenDialog(dialog, parent);
        dialog.FileName = *std::exchange(m_module, std::nullopt);
        return dialog.FileName;
    }
    void Terminate() override { m_inner.Terminate(); }
    bool Ending() const override { return m_inner.Ending(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_inner.CreateTimer(); }

private:
    Host& m_inner;
    std::optional<QString> m_module;
};
