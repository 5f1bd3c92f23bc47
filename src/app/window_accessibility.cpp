#include "window_accessibility.h"

#include "debugger_window.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <utility>

namespace {

// Qt asks the factories for each class of an object from the most derived
// one up, so this answers for the window and leaves its controls to Qt.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String(DebuggerWindow::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

void installWindowAccessibility()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    QAccessible::installFactory(&windowAccessible);
}
