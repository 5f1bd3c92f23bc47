#pragma once

#include "window_controls.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class SourceGridModel;

// How a control follows the canvas's size beyond the default: the source
// grid takes all the extra room, the tool bar spans the width, the controls
// right of the grid move right with its edge and those below it move down
// with its foot. Below the default size nothing moves: the canvas scrolls.
// The tool bar's buttons stand where the tool bar puts them.
enum class Anchor { InToolBar, GrowWidth, GrowBoth, Right, Below };

// Where a control stands at the default size (in the canvas, or in the tool
// bar for its buttons), by its name, and how it follows the canvas.
struct CanvasPlacement
{
    const char* name;
    QRect atDefault;
    Anchor anchor;
    // Labels size themselves to their text: only their place is fixed.
    bool sizedToText = false;
};

// Gives a control its name: its objectName for code and its
// accessibleDescription for assistive and testing tools.
void nameControl(QWidget* control, const char* name);

// The widget that carries the window's fixed controls. It makes them, each
// at its place from one table, and places them all again whenever it changes
// size.
class Canvas final : public QWidget
{
public:
    // The canvas's size as it comes up; larger sizes give the source grid
    // the room, smaller ones scroll it.
    static constexpr int kDefaultWidth = 886;
    static constexpr int kDefaultHeight = 572;

    // Makes every control of the canvas into `controls`; the source grid
    // shows `sourceModel`.
    Canvas(WindowControls& controls, SourceGridModel& sourceModel, QWidget* parent);

    // Every control's place, as the window defines it.
    static std::span<const CanvasPlacement> placements();

    // The memo as it stands before any reading: `address` and "xx" for
    // every byte.
    static QString unreadMemoryText(std::int32_t address);

    // Places every control for the canvas's size as it stands.
    void placeAll();
    // Runs after every placement with the room beyond the default size.
    std::function<void(QSize extra)> afterPlacing;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Names `control`, puts it at its place and keeps it there.
    void place(QWidget* control, const char* name);
    void createLabels();
    void createToolBar();
    void createSourceGrid(SourceGridModel& model);
    void createStatusBar();
    void createRegisterGrid();
    void createMemoryView();
    void createEdits();

    struct Placed
    {
        QWidget* control;
        const CanvasPlacement* placement;
    };
    WindowControls& m_controls;
    std::vector<Placed> m_placed;
};
