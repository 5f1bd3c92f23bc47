#pragma once

// An example module of examples/demo read as the debugger reads it: the
// listing scanned (with its symbol table), the source's declarations, the
// program image and a source grid with the listing's addresses.
#include "listing_scan.h"
#include "module_declarations.h"
#include "program_image.h"
#include "source_grid.h"
#include "source_path.h"
#include "symbol_table.h"

#include <fstream>
#include <sstream>
#include <string>

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ExampleModule
{
    explicit ExampleModule(const std::string& stem)
    {
        const std::string base = sourcePath("examples/demo/" + stem);
        scan = ListingScan::read(base + ".lst");
        symbols = readSymbolTable(scan);
        declarations = readModuleDeclarations(readWholeFile(base + ".mod"));
        markCodeSymbols(symbols, declarations.procedures, scan.mainStartLabel());
        image = readProgramImage(readWholeFile(base + ".hex")).image;
        grid = SourceGrid(80);
        scan.forEachAddress([this](std::int32_t row, std::string_view text) {
            grid.setCell(SourceGrid::kAddressColumn, row, text);
        });
    }

    ListingScan scan;
    SymbolTable symbols;
    ModuleDeclarations declarations;
    ProgramImage image;
    SourceGrid grid;
};
