#pragma once

#include "debugger_window.h"
#include "target_link.h"
#include "virtual_clock.h"
#include "virtual_host.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A fresh window with fresh module state on the virtual host, for tests that
// drive handlers. `driver` is whatever serial driver the test needs.
template <typename Driver> class WindowFixtureOf : public testing::Test
{
protected:
    template <typename T> T* control(const char* name)
    {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no control named " << name;
        return widget;
    }

    VirtualClock clock;
    VirtualHost host{clock};
    Driver driver;
    TargetLink link{driver};
    std::unique_ptr<DebuggerWindow> form = std::make_unique<DebuggerWindow>(link, host);
};
