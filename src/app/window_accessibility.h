#pragma once

// Makes assistive technology announce the debugger's window as a window
// (a frame, to AT-SPI screen readers): a plain top-level QWidget is
// otherwise announced as a "filler". Controls keep their names and roles.
// Call before the window is made; calling it again does nothing.
void installWindowAccessibility();
