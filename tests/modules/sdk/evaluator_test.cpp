// The formula evaluator: results, error codes, the error record and the
// variable table.

#include "modules/sdk/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Runs formulas through the evaluator and compares value, error code, error record and variable
// table with expected ones. Each test owns an Evaluator and mostly reaches it through evaluate(),
// which hands back the result and, on request, the code and the assignment flag. Variables stay in
// an Evaluator from one call to the next, so the statements of the variable tests depend on their
// order. _EE_ERROR, _ERTOK and _ERPOS are read apart from the object and describe the latest
// evaluation, so they are checked before the next formula runs.
struct Case
{
    std::string formula;
    int32_t code;
    double result;
};

// The result and the flag start at -1, so a 0 seen by a test was written by Evaluate and is not a
// leftover. Callers that leave out code or assigned get the result alone.
double evaluate(Evaluator& e, const std::string& formula, int32_t* code = nullptr, int* assigned = nullptr)
{
    double result = -1.0;
    int a = -1;
    const int32_t c = e.Evaluate(formula.c_str(), &result, &a);
    if (code)
        *code = c;
    if (assigned)
        *assigned = a;
    return result;
}

TEST(Evaluator, ArithmeticAndFunctions)
{
    const double pi = 3.141592653589793;
    // Several rows pin down unusual grammar. Unary minus binds tighter than ^, so -2^2 is 4. A
    // second ^ is not applied: 2^3^2 stays 8, neither 64 nor 512. Text after a complete expression
    // is ignored without an error, so 3x gives 3 and 1.2.3 gives 1.2. The remainder keeps the sign
    // of the dividend, so -7 % 3 is -1.
    const std::vector<Case> cases = {
        {"1 + 2 * 3", 0, 7.0},
        {"(1 + 2) * 3", 0, 9.0},
        {"10 - 4 - 3", 0, 3.0},
        {"12 / 4 / 3", 0, 1.0},
        {"-7 % 3", 0, -1.0},
        {"2^3", 0, 8.0},
        {"-2^2", 0, 4.0},
        {"2^-2", 0, 0.25},
        {"2^3^2", 0, 8.0},
        {"1.2.3", 0, 1.2},
        {".", 0, 0.0},
        {"\t 5 ", 0, 5.0},
        {"3x", 0, 3.0},
        {"PI", 0, pi},
        {"e", 0, 2.718281828459045},
        {"Sin(pi / 2)", 0, 1.0},
        {"cos(0) + tan(0) + asin(1) + acos(1) + atan(1)", 0, 1.0 + pi / 2 + pi / 4},
        {"sinh(1) - cosh(1)", 0, -std::exp(-1.0)},
        {"tanh(0.5)", 0, std::tanh(0.5)},
        {"exp(1)", 0, 2.718281828459045},
        {"log(exp(2)) + log10(1000)", 0, 5.0},
        {"pow(2, 10)", 0, 1024.0},
        {"sqrt(16)", 0, 4.0},
        {"floor(-1.5) + ceil(1.2)", 0, 0.0},
        {"abs(-3)", 0, 3.0},
        {"hypot(3, 4)", 0, 5.0},
        {"deg(pi)", 0, 180.0},
        {"rad(180)", 0, pi},
        {"sgn(0) + sgn(-2) + sgn(sqrt(-1))", 0, -1.0},
        {"min(1, 2) + max(1, 2)", 0, 3.0},
        {"max(1, (2))", 0, 2.0},
    };
    Evaluator e;
    for (const auto& c : cases)
    {
        int32_t code = -1;
        const double r = evaluate(e, c.formula, &code);
        EXPECT_EQ(code, c.code) << c.formula;
        EXPECT_NEAR(r, c.result, 1e-12) << c.formula;
    }
}

TEST(Evaluator, ErrorCodesWithAZeroResult)
{
    // Near neighbours get different codes: an unknown name is E_UNKNOWN, but followed by
    // parentheses it is E_BADFUNC, as is the constant e when called. Too many arguments give
    // E_NUMARGS, while an empty place gives E_NOARG. The last two rows hold an overlong formula
    // and a number of 40 digits, both reported as syntax errors.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"1 + #", E_SYNTAX},
        {"--2", E_SYNTAX},
        {"2 *", E_SYNTAX},
        {")", E_SYNTAX},
        {"(1+2", E_UNBALAN},
        {"sin(1 2", E_UNBALAN},
        {"1/0", E_DIVZERO},
        {"1 % 0", E_DIVZERO},
        {"1 / sqrt(-1)", E_DIVZERO},
        {"nothing", E_UNKNOWN},
        {"nothing(1)", E_BADFUNC},
        {"e(1)", E_BADFUNC},
        {"max(1, 2, 3)", E_NUMARGS},
        {"sin(1, 2)", E_NUMARGS},
        {"sin()", E_NOARG},
        {"max(1,)", E_NOARG},
        {"max(,1)", E_NOARG},
        {"()", E_NOARG},
        {"", E_EMPTY},
        {"   ", E_EMPTY},
        {"1 + " + std::string(600, '1'), E_SYNTAX},
        {std::string(40, '9'), E_SYNTAX},
    };
    Evaluator e;
    for (const auto& [formula, code] : cases)
    {
        int32_t got = -1;
        EXPECT_EQ(evaluate(e, formula, &got), 0.0) << formula;
        EXPECT_EQ(got, code) << formula;
        EXPECT_EQ(_EE_ERROR, code) << formula;
    }
}

TEST(Evaluator, TheErrorRecordNamesTheTokenAndItsPlace)
{
    Evaluator e;
    int32_t code = 0;
    evaluate(e, "1 + #", &code);
    EXPECT_EQ(std::string(_ERTOK), "#");
    // The position counts from zero: in "1 + #" the # has index 4.
    EXPECT_EQ(_ERPOS, 4);
    evaluate(e, "max(1, 2, 3)", &code);
    EXPECT_EQ(code, E_NUMARGS);
    // With too many arguments the record names the function, not the surplus argument.
    EXPECT_EQ(std::string(_ERTOK), "max");
    evaluate(e, "2 + nothing", &code);
    EXPECT_EQ(std::string(_ERTOK), "nothing");
}

TEST(Evaluator, AssignmentsLiveInTheVariableTable)
{
    Evaluator e;
    int32_t code = -1;
    int assigned = -1;
    EXPECT_EQ(evaluate(e, "a = 3", &code, &assigned), 3.0);
    EXPECT_EQ(assigned, 1);
    // Names match regardless of case, and a formula that merely reads a variable resets the flag
    // to 0.
    EXPECT_EQ(evaluate(e, "A * 2", &code, &assigned), 6.0);
    EXPECT_EQ(assigned, 0);
    // An assignment yields its value, so this is 2 + 3.
    EXPECT_EQ(evaluate(e, "(b = 2) + a", &code), 5.0) << "assignments inside parentheses";
    // An empty right side deletes the variable, yet still counts as a successful assignment with
    // result 0.
    EXPECT_EQ(evaluate(e, "a =", &code, &assigned), 0.0);
    EXPECT_EQ(code, E_OK);
    EXPECT_EQ(assigned, 1);
    evaluate(e, "a", &code);
    EXPECT_EQ(code, E_UNKNOWN) << "'a =' removed it";

    // A variable hides the constant.
    evaluate(e, "pi = 3", &code);
    EXPECT_EQ(evaluate(e, "pi"), 3.0);
    double v = 0.0;
    EXPECT_EQ(e.GetValue("pi", &v), 1);
    EXPECT_EQ(v, 3.0);
    // Removing the variable uncovers the constant again.
    EXPECT_EQ(e.ClearVar("pi"), 1);
    EXPECT_NEAR(evaluate(e, "pi"), 3.141592653589793, 1e-15);
}

TEST(Evaluator, FiftySlotsThenTooManyVariables)
{
    Evaluator e;
    int32_t code = -1;
    for (int i = 0; i < 50; ++i)
    {
        evaluate(e, "v" + std::to_string(i) + " = " + std::to_string(i), &code);
        ASSERT_EQ(code, E_OK) << i;
    }
    // The table is full with v0 to v49, so a fifty-first name is refused.
    evaluate(e, "v50 = 1", &code);
    EXPECT_EQ(code, E_MAXVARS);
    evaluate(e, "v7 = 70", &code);
    EXPECT_EQ(code, E_OK) << "an existing name still takes a value";
    const double one = 1.0;
    EXPECT_EQ(e.SetValue("other", &one), 0);
    e.ClearAllVars();
    EXPECT_EQ(e.SetValue("other", &one), 1);
}

TEST(Evaluator, SetValueLowercasesAndCutsNewNames)
{
    Evaluator e;
    const double x = 1.5;
    ASSERT_EQ(e.SetValue("X", &x), 1);
    EXPECT_NEAR(evaluate(e, "5 * sin(x/PI)"), 5.0 * std::sin(1.5 / 3.141592653589793), 1e-12);

    const double y = 2.0;
    // The new name is cut to its first 15 letters, a to o. The 19-letter name in the formula below
    // is cut the same way and finds the same variable, giving 2 + 1.
    e.SetValue("abcdefghijklmnopqrstuvwxyz", &y);
    double got = 0.0;
    EXPECT_EQ(e.GetValue("abcdefghijklmno", &got), 1);
    EXPECT_EQ(got, 2.0);
    EXPECT_EQ(evaluate(e, "abcdefghijklmnopqrs + 1"), 3.0) << "long names read by their first 15 characters";
    EXPECT_EQ(e.GetValue("unknown", &got), 0);
    EXPECT_EQ(got, 2.0) << "an unknown name leaves the output alone";
}
} // namespace
