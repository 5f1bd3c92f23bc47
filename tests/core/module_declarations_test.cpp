/*
 * Checks what readModuleDeclarations takes from Modula-2 source: the module's variables with type
 * and size, the names of its procedures, and a problem line for a type it cannot work out. The
 * first two tests read modules from examples/demo, the others pass short sources written in place.
 * The last one passes cut-off, contradictory and extremely nested source, where the reader has to
 * return and still give the declarations that can be read.
 */
#include "module_declarations.h"

#include "example_module.h"
#include "row_name.h"

#include <gtest/gtest.h>

namespace {

using Kind = VariableType::Kind;

TEST(ModuleDeclarations, TheDemosVariablesAndProcedures)
{
    // ExampleModule loads the listing and the hex file as well, but the checks here use just the
    // declarations, which come from the .mod file.
    const ExampleModule demo("demo");
    ASSERT_EQ(demo.declarations.variables.size(), 2u);
    EXPECT_EQ(demo.declarations.variables[0].name, "Counter");
    EXPECT_EQ(demo.declarations.variables[0].type.kind, Kind::Cardinal);
    EXPECT_EQ(demo.declarations.variables[0].sourceLine, 16);
    EXPECT_EQ(demo.declarations.variables[1].name, "Pattern");
    EXPECT_EQ(demo.declarations.variables[1].type.size(), 2u);
    EXPECT_EQ(demo.declarations.procedures, (std::vector<std::string>{"Delay", "NextPattern"}));
    EXPECT_TRUE(demo.declarations.problems.empty());
}

TEST(ModuleDeclarations, TheFaultsTableIsAnArrayWithItsBoundFromAConstant)
{
    const ExampleModule faults("faults");
    const DeclaredVariable* table = faults.declarations.find("Table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->type.kind, Kind::Array);
    EXPECT_EQ(table->type.low, 0);
    // The bound is the value of Size-1, while the type's text below keeps the expression as it was
    // written. The bounds 0 to 7 give 8 elements of 2 bytes, hence a size of 16.
    EXPECT_EQ(table->type.high, 7);
    EXPECT_EQ(table->type.size(), 16u);
    EXPECT_EQ(table->type.text, "ARRAY [0..Size-1] OF CARDINAL");
    // The element type is held in a container, so its size is asserted before element 0 is read.
    ASSERT_EQ(table->type.element.size(), 1u);
    EXPECT_EQ(table->type.element[0].kind, Kind::Cardinal);
    EXPECT_EQ(faults.declarations.variables.size(), 6u);
    EXPECT_EQ(faults.declarations.procedures, std::vector<std::string>{"Deep"});
    EXPECT_TRUE(faults.declarations.problems.empty());
}

struct TypeCase
{
    const char* name;
    const char* declarations; // put after "MODULE M;"
    // The variable to look up, so a row can declare others around it.
    const char* variable;
    Kind kind;
    std::uint32_t size;
};

class DeclaredType : public testing::TestWithParam<TypeCase>
{
};

TEST_P(DeclaredType, GivesKindAndSize)
{
    // Each row's declarations are followed by a procedure with a parameter and a local variable.
    // That way every type is also checked for leaving the reader at the right place to find P and
    // to keep its local out of the module's variables.
    const std::string source =
        std::string("MODULE M;\nFROM SYSTEM IMPORT BYTE;\n") + GetParam().declarations +
        "\nPROCEDURE P(x : CARDINAL);\nVAR local : LONGINT;\nBEGIN\nEND P;\nBEGIN\nEND M.\n";
    const ModuleDeclarations read = readModuleDeclarations(source);
    const DeclaredVariable* variable = read.find(GetParam().variable);
    // An assert, not an expect, because the lines below go through the pointer.
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->type.kind, GetParam().kind);
    EXPECT_EQ(variable->type.size(), GetParam().size);
    // A procedure's own variables are none of the module's.
    EXPECT_EQ(read.find("local"), nullptr);
    EXPECT_EQ(read.procedures, std::vector<std::string>{"P"});
}

// Array sizes are the element count times the element size, with both bounds included. Nested is 3
// * 4 * 4 = 48, and TwoRanges, the short form of nesting, is 3 * 4 * 2 = 24. In HexAndExpression N
// is 15 and M is 16 DIV 2 = 8, so the range 0 to 15 holds 16 bytes. NegativeLow runs from -3 to 3,
// seven elements of 2 bytes. In AfterAComment the names and the type inside comments must not
// count.
INSTANTIATE_TEST_SUITE_P(
    Types, DeclaredType,
    testing::Values(
        TypeCase{"Cardinal", "VAR a : CARDINAL;", "a", Kind::Cardinal, 2},
        TypeCase{"Integer", "VAR a : INTEGER;", "a", Kind::Integer, 2},
        TypeCase{"Boolean", "VAR a : BOOLEAN;", "a", Kind::Boolean, 1},
        TypeCase{"Char", "VAR a : CHAR;", "a", Kind::Char, 1},
        TypeCase{"Bitset", "VAR a : BITSET;", "a", Kind::Bitset, 2},
        TypeCase{"LongInt", "VAR a : LONGINT;", "a", Kind::LongInt, 4},
        TypeCase{"LongCard", "VAR a : LONGCARD;", "a", Kind::LongCard, 4},
        TypeCase{"Byte", "VAR a : BYTE;", "a", Kind::Byte, 1},
        TypeCase{"SecondOfAList", "VAR a, b, c : INTEGER;", "c", Kind::Integer, 2},
        TypeCase{"AfterAComment", "VAR (* a, *) b (* : CHAR *) : BOOLEAN;", "b", Kind::Boolean, 1},
        TypeCase{"CharArray", "VAR s : ARRAY [1..10] OF CHAR;", "s", Kind::Array, 10},
        TypeCase{"Nested", "VAR m : ARRAY [0..2] OF ARRAY [0..3] OF LONGINT;", "m", Kind::Array, 48},
        TypeCase{"TwoRanges", "VAR m : ARRAY [0..2], [0..3] OF INTEGER;", "m", Kind::Array, 24},
        TypeCase{"HexAndExpression", "CONST N = 0FH; M = (N + 1) DIV 2;\nVAR s : ARRAY [0..M*2-1] OF BYTE;",
                 "s", Kind::Array, 16},
        TypeCase{"NegativeLow", "CONST L = -3;\nVAR s : ARRAY [L..3] OF CARDINAL;", "s", Kind::Array, 14},
        TypeCase{"TypeName", "TYPE Row = ARRAY [0..3] OF CHAR;\nVAR r : Row; x : CARDINAL;", "r",
                 Kind::Array, 4},
        TypeCase{"SecondVarSection", "VAR a : CARDINAL;\nCONST K = 2;\nVAR b : ARRAY [0..K] OF BOOLEAN;",
                 "b", Kind::Array, 3}),
    RowName());

TEST(ModuleDeclarations, UnknownTypesAreReportedAndReadAsAWord)
{
    const ModuleDeclarations read = readModuleDeclarations(
        "MODULE M;\nVAR\n  p : POINTER TO CARDINAL;\n  r : RECORD a, b : CARDINAL END;\n"
        "  t : Timer.Handle;\n  s : ARRAY [0..Undefined] OF CARDINAL;\n  ok : CARDINAL;\n"
        "  q : Mystery;\nBEGIN\nEND M.\n");
    // The record's fields a and b are part of r's type, so they add no variables of their own.
    ASSERT_EQ(read.variables.size(), 6u);
    for (const DeclaredVariable& variable : read.variables) {
        if (variable.name == "ok")
            continue;
        EXPECT_EQ(variable.type.kind, Kind::Unknown) << variable.name;
        EXPECT_EQ(variable.type.size(), 2u) << variable.name;
    }
    EXPECT_EQ(read.find("ok")->type.kind, Kind::Cardinal);
    EXPECT_EQ(read.problems,
              (std::vector<std::string>{"line 3: p: unknown type POINTER TO CARDINAL",
                                        "line 4: r: unknown type RECORD a, b : CARDINAL END",
                                        "line 5: t: unknown type Timer.Handle",
                                        "line 6: s: unknown type ARRAY [0..Undefined] OF CARDINAL",
                                        "line 8: q: unknown type Mystery"}));
}

TEST(ModuleDeclarations, ProcedureTypesAndNestedProcedures)
{
    const ModuleDeclarations read = readModuleDeclarations(
        "MODULE M;\nTYPE Handler = PROCEDURE (CARDINAL); Row = ARRAY [0..1] OF CHAR;\n"
        "VAR h : Handler; r : Row;\n"
        "PROCEDURE Outer(VAR x : CARDINAL);\n  VAR inner : CHAR;\n"
        "  PROCEDURE Inner; BEGIN END Inner;\nBEGIN Inner END Outer;\n"
        "VAR after : INTEGER;\nBEGIN\nEND M.\n");
    // The word PROCEDURE in Handler's type starts no procedure and must not add a name. A nested
    // procedure is listed too, after the one that contains it.
    EXPECT_EQ(read.procedures, (std::vector<std::string>{"Outer", "Inner"}));
    EXPECT_EQ(read.find("h")->type.kind, Kind::Unknown);
    // Handler is declared, yet a procedure type has no kind of its own here, so the variable keeps
    // the type's name with the kind Unknown.
    EXPECT_EQ(read.find("h")->type.text, "Handler");
    EXPECT_EQ(read.find("r")->type.kind, Kind::Array);
    EXPECT_EQ(read.find("inner"), nullptr);
    EXPECT_EQ(read.find("x"), nullptr);
    // This variable stands behind Outer's end, so it is found only if the reader matches the
    // nested BEGIN and END pairs and returns to module level.
    EXPECT_EQ(read.find("after")->type.kind, Kind::Integer);
}

TEST(ModuleDeclarations, BrokenSourceEndsWithoutAHangAndKeepsWhatItRead)
{
    for (const char* source :
         {"", "VAR", "VAR a :", "VAR a : ARRAY [", "VAR a : ARRAY [0..", "VAR : ; ; a : CHAR;",
          "(* unclosed comment VAR a : CARDINAL;", "PROCEDURE P; VAR x : CHAR;",
          "VAR a : ARRAY [5..1] OF CHAR; b : CHAR;", "CONST A = 1 DIV 0; VAR a : ARRAY [0..A] OF CHAR;"}) {
        const ModuleDeclarations read = readModuleDeclarations(source);
        // 4 bytes is the largest simple type in the table above. A half-read or reversed array
        // must not come out with a larger size.
        for (const DeclaredVariable& variable : read.variables)
            EXPECT_LE(variable.type.size(), 4u) << source;
    }
    // Nesting deeper than any source is no type, and no overflow of numbers.
    std::string deep = "VAR d : ";
    std::string ranges = "VAR r : ARRAY [0..1]";
    std::string parentheses = "CONST P = ";
    // With 10000 levels of two elements each, the size would be 2 to the power of 10000, and a
    // reader calling itself once per level would go just as deep.
    for (int k = 0; k < 10000; ++k) {
        deep += "ARRAY [0..1] OF ";
        ranges += ",[0..1]";
        parentheses += "(";
    }
    deep += "CHAR; e : CHAR;";
    ranges += " OF CHAR;";
    EXPECT_EQ(readModuleDeclarations(deep).find("d")->type.kind, Kind::Unknown);
    // Giving up on d must not lose the declaration behind it.
    EXPECT_EQ(readModuleDeclarations(deep).find("e")->type.kind, Kind::Char);
    EXPECT_EQ(readModuleDeclarations(ranges).find("r")->type.kind, Kind::Unknown);
    // The source declares a constant and no variable, so the point is that the call returns at
    // all.
    EXPECT_TRUE(readModuleDeclarations(parentheses + "1;").variables.empty());
    // Each factor fits in 64 bits but the product does not. A wrapped result could pass for a
    // valid bound, so the array has to come out as Unknown.
    EXPECT_EQ(readModuleDeclarations("CONST B = 0FFFFFFFFFFFFH * 0FFFFFFFFFFFFH * 16;\n"
                                     "VAR a : ARRAY [0..B] OF CHAR;")
                  .find("a")->type.kind,
              Kind::Unknown);
    // No procedure is closed, so each one opens inside the one before it, and all 10000 names must
    // still be listed.
    std::string procedures;
    for (int k = 0; k < 10000; ++k)
        procedures += "PROCEDURE P" + std::to_string(k) + "; BEGIN ";
    EXPECT_EQ(readModuleDeclarations(procedures).procedures.size(), 10000u);
    const ModuleDeclarations read = readModuleDeclarations("VAR : ; ; a : CHAR;");
    // The stray colon and semicolons after VAR are skipped, and the section goes on to the next
    // proper declaration.
    ASSERT_NE(read.find("a"), nullptr);
    EXPECT_EQ(read.find("a")->type.kind, Kind::Char);
    EXPECT_EQ(readModuleDeclarations("VAR a : ARRAY [5..1] OF CHAR; b : CHAR;").find("b")->type.kind,
              Kind::Char);
}

} // namespace
