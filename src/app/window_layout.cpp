/*
 * Keeps the window's geometry, panel layout and recent modules under three keys of a QSettings the
 * caller owns, which must outlive the store. Each write ends in a sync. The recent list is cleaned
 * when read, not when written, and withRecentModule works on a plain list without touching the
 * settings.
 */
#include "window_layout.h"

#include <QMainWindow>
#include <QSettings>

#include <algorithm>

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kPanelsKey = QStringLiteral("window/panels");
const QString kRecentKey = QStringLiteral("modules/recent");
// Told to QMainWindow::saveState: a layout of another version is not read.
constexpr int kLayoutVersion = 1;

} // namespace

WindowLayoutStore::WindowLayoutStore(QSettings& settings) : m_settings(settings) {}

bool WindowLayoutStore::restore(QMainWindow& window) const
{
    const QByteArray geometry = m_settings.value(kGeometryKey).toByteArray();
    // The geometry decides: without a usable one the kept panels are not applied either.
    if (geometry.isEmpty() || !window.restoreGeometry(geometry))
        return false;
    window.restoreState(m_settings.value(kPanelsKey).toByteArray(), kLayoutVersion);
    return true;
}

void WindowLayoutStore::save(const QMainWindow& window)
{
    m_settings.setValue(kGeometryKey, window.saveGeometry());
    m_settings.setValue(kPanelsKey, window.saveState(kLayoutVersion));
    m_settings.sync();
}

void WindowLayoutStore::forgetLayout()
{
    m_settings.remove(kGeometryKey);
    m_settings.remove(kPanelsKey);
    m_settings.sync();
}

QStringList WindowLayoutStore::recentModules() const
{
    // What was stored by hand may repeat a module or leave one empty.
    QStringList modules;
    for (const QString& module : m_settings.value(kRecentKey).toStringList())
        if (!module.isEmpty() && !modules.contains(module))
            modules << module;
    // Cut only after cleaning, so repeats and empty entries take none of the places.
    return modules.mid(0, kRecentModules);
}

void WindowLayoutStore::setRecentModules(const QStringList& modules)
{
    m_settings.setValue(kRecentKey, modules);
    m_settings.sync();
}

QStringList withRecentModule(QStringList modules, const QString& path, int limit)
{
    if (path.isEmpty())
        return modules;
    // Removed before prepending, so a known path moves up: A, B, C with C gives C, A, B.
    modules.removeAll(path);
    modules.prepend(path);
    // A negative length would make mid() return the whole list; clamped to 0 it gives none.
    return modules.mid(0, std::max(limit, 0));
}
