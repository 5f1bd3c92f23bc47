// The window is announced as a window, not as a filler, and its controls
// keep their names and roles.
#include "window_accessibility.h"

#include "debugger_window.h"
#include "serial_port.h"
#include "target_link.h"
#include "virtual_clock.h"
#include "virtual_host.h"

#include <QAccessible>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

struct Window
{
    VirtualClock clock;
    VirtualHost host{clock};
    SerialPort driver;
    TargetLink link{driver};
    DebuggerWindow form{link, host};
};

// Every named control's role and accessible name.
std::map<QString, std::pair<QAccessible::Role, QString>> controlsOf(DebuggerWindow& form)
{
    std::map<QString, std::pair<QAccessible::Role, QString>> controls;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty())
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        EXPECT_NE(accessible, nullptr) << widget->objectName().toStdString();
        if (!accessible)
            continue;
        controls[widget->objectName()] = {accessible->role(), accessible->text(QAccessible::Name)};
    }
    return controls;
}

TEST(WindowAccessibility, WindowIsAWindowAndControlsStayAsTheyWere)
{
    // This test installs the factory for the whole program: before it, the
    // controls as Qt describes them.
    std::map<QString, std::pair<QAccessible::Role, QString>> before;
    {
        Window plain;
        before = controlsOf(plain.form);
    }
    ASSERT_FALSE(before.empty());

    installWindowAccessibility();
    installWindowAccessibility();
    Window window;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window.form);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), window.form.windowTitle());
    EXPECT_EQ(accessible->childCount(),
              window.form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
    EXPECT_EQ(controlsOf(window.form), before);
}

} // namespace
