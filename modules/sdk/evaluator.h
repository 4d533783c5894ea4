#pragma once
// A one-line formula evaluator in double precision: numbers, variables, the
// constants pi and e, + - * / % ^, parentheses, 23 functions of one or two
// arguments and assignments (name = expression). A recursive-descent parser
// that evaluates while it parses; names are case-insensitive. Failures give
// an error code and a zero result. Fixed buffers bound every text: a formula
// of more than 511 characters, or a number of more than 31, is refused with
// error 1; names keep their first 15 characters.
//
// Not for the audio thread: a failure unwinds by an exception. One thread
// per evaluator at a time; the error record is kept per thread.

#include <cstddef>
#include <cstdint>

enum EvaluatorError : int32_t
{
    E_OK = 0,
    E_SYNTAX = 1,
    E_UNBALAN = 2,
    E_DIVZERO = 3,
    E_UNKNOWN = 4,
    E_MAXVARS = 5,
    E_BADFUNC = 6,
    E_NUMARGS = 7,
    E_NOARG = 8,
    E_EMPTY = 9,
};

struct EvaluatorConstant
{
    char name[16];
    double value;
};

struct EvaluatorFunction
{
    const char* name;
    int32_t args;
    double (*function)(const double* args);
};

// Ended by a row with an empty name.
extern const EvaluatorConstant _Consts[];
extern const EvaluatorFunction _Funcs[];

// The last failure on this thread: its code, the token at it and its offset
// in the expression.
extern thread_local int32_t _EE_ERROR;
extern thread_local char _ERTOK[32];
extern thread_local int64_t _ERPOS;

class Evaluator
{
public:
    static constexpr size_t kMaxVariables = 50;
    static constexpr size_t kNameBytes = 16;
    static constexpr size_t kTokenBytes = 32;
    static constexpr size_t kExpressionBytes = 512;

    Evaluator();
    virtual ~Evaluator() = default;

    // The error code; *result is 0 on failure. *assigned is 1 when the top
    // level was an assignment.
    int32_t Evaluate(const char* expression, double* result, int* assigned);
    // 1 on success, 0 when all slots are taken.
    int32_t SetValue(const char* name, const double* value);
    // 1 when a variable or constant of that name exists.
    int32_t GetValue(const char* name, double* value) const;
    int32_t ClearVar(const char* name);
    void ClearAllVars();

private:
    struct Variable
    {
        char name[kNameBytes];
        double value;
    };
    enum TokenType : int32_t
    {
        TT_NONE = 0,
        TT_VAR = 1,
        TT_DEL = 2,
        TT_NUM = 3,
    };

    void Parse();
    void Level1(double* r);
    void Level2(double* r);
    void Level3(double* r);
    void Level4(double* r);
    void Level5(double* r);
    void Level6(double* r);
    [[noreturn]] void fail(int32_t code);
    [[noreturn]] void failAt(int32_t code, int64_t position);
    Variable* slotFor(const char* name);
    const Variable* find(const char* name) const;

    Variable vars_[kMaxVariables];
    char buffer_[kExpressionBytes];
    const char* expression_ = nullptr;  // the cursor
    char token_[kTokenBytes];
    int32_t type_ = TT_NONE;
};
