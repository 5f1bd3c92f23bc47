#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QMainWindow;
class QSettings;

// What the window keeps between runs, and nothing else: its size and place,
// which panels are open and where, and the recent modules. No other
// behaviour depends on what is stored (the port box, for one, is not).
class WindowLayoutStore
{
public:
    // At most this many recent modules are kept.
    static constexpr int kRecentModules = 8;

    explicit WindowLayoutStore(QSettings& settings);

    // Puts `window` back as it was left; false (and the window as it is)
    // when nothing is kept or what is kept cannot be read.
    bool restore(QMainWindow& window) const;
    void save(const QMainWindow& window);
    // Forgets the size, the place and the panels: the next run starts with
    // a first run's layout. The recent modules stay.
    void forgetLayout();

    QStringList recentModules() const;
    void setRecentModules(const QStringList& modules);

private:
    QSettings& m_settings;
};

// `modules` with `path` first, each module once, at most `limit` of them.
QStringList withRecentModule(QStringList modules, const QString& path,
                             int limit = WindowLayoutStore::kRecentModules);
