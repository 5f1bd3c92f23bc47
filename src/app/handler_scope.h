#pragma once

#include "debugger_window.h"
#include "protocol_trace.h"

#include <QMetaObject>

#include <utility>

// Marks the window busy for the length of a handler: input that would start
// another handler is dropped meanwhile, and a close request is carried out
// when the outermost of them ends. Scopes nest: the poller's tick, in a
// scope of its own, may come while another handler shows a message box.
class HandlerScope
{
public:
    explicit HandlerScope(DebuggerWindow& form) : m_form(form) { ++m_form.m_handlerDepth; }
    ~HandlerScope()
    {
        if (--m_form.m_handlerDepth > 0)
            return;
        if (std::exchange(m_form.m_closeDeferred, false))
            QMetaObject::invokeMethod(&m_form, &QWidget::close, Qt::QueuedConnection);
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    // Tells the host that a person's action runs `handler` (its name), and
    // what it acts on: `key` for a key press, a row, a port. For the trace.
    static void announce(DebuggerWindow& form, const char* handler, const QString& key = {})
    {
        form.host().noteHandlerRun(QString::fromLatin1(handler),
                                   handlerRunDetail(form, handler, key));
    }

private:
    DebuggerWindow& m_form;
};

// A connect's download: no other handler runs until it ends, and no tick
// (the session is connecting meanwhile).
using DownloadScope = HandlerScope;
