// Opening a module: the source text into the grid, the listing's addresses
// beside it, and the source line of the instruction pointer.
#include "main_window.h"

void TForm1::SpeedButton1Click() {}

void TForm1::ShowLineClick() {}
