/*
 * Evaluates an arithmetic expression given as text, by recursive descent. Evaluate copies the text
 * in lower case to buffer_, and Parse reads it one token at a time into token_ and type_. Level1
 * to Level6 call each other from the loosest binding to the tightest, each leaving the first token
 * it cannot use to its caller. An error is thrown from any depth by failAt and caught in Evaluate,
 * which returns its code, with details left in the thread-local error variables. Variables stay in
 * the object from one call to the next.
 */
#include "modules/sdk/evaluator.h"

#include "sdk/text/c_number_text.h"

#include <cmath>
#include <cstring>

namespace
{
struct EvaluatorException
{
    int32_t code;
};

// Each function reads its arguments from the array that Level6 fills. A value outside the domain
// raises no error: sqrt(-1) gives NaN and the evaluation goes on.
double fSin(const double* a) { return std::sin(a[0]); }
double fCos(const double* a) { return std::cos(a[0]); }
double fTan(const double* a) { return std::tan(a[0]); }
double fAsin(const double* a) { return std::asin(a[0]); }
double fAcos(const double* a) { return std::acos(a[0]); }
double fAtan(const double* a) { return std::atan(a[0]); }
double fSinh(const double* a) { return std::sinh(a[0]); }
double fCosh(const double* a) { return std::cosh(a[0]); }
double fTanh(const double* a) { return std::tanh(a[0]); }
double fExp(const double* a) { return std::exp(a[0]); }
double fLog(const double* a) { return std::log(a[0]); }
double fLog10(const double* a) { return std::log10(a[0]); }
double fPow(const double* a) { return std::pow(a[0], a[1]); }
double fSqrt(const double* a) { return std::sqrt(a[0]); }
double fFloor(const double* a) { return std::floor(a[0]); }
double fCeil(const double* a) { return std::ceil(a[0]); }
double fAbs(const double* a) { return std::fabs(a[0]); }
double my_hypot(const double* a) { return std::hypot(a[0], a[1]); }
double deg(const double* a) { return a[0] * 57.29577951308232; }
double rad(const double* a) { return a[0] * 0.017453292519943295; }
// Not a number counts as negative.
double sgn(const double* a) { return a[0] < 0.0 || std::isnan(a[0]) ? -1.0 : 1.0; }
// A comparison with NaN is false, so here and in my_max the second argument wins: min(NaN, 3) is
// 3.
double my_min(const double* a) { return a[0] < a[1] ? a[0] : a[1]; }
double my_max(const double* a) { return a[0] > a[1] ? a[0] : a[1]; }

constexpr int kMaxArguments = 4;

bool isDelimiter(char c)
{
    // strchr also finds the terminating zero, so without the first test the end of the text would
    // pass for a delimiter and Parse would step beyond it.
    return c != '\0' && std::strchr("%()*+,-/=^", c) != nullptr;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// ASCII only, whatever locale the host process has set.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bounded copy with a terminating zero.
void copyText(char* to, size_t room, const char* from, size_t length)
{
    // With room 32 a length of 40 copies 31 characters and the zero. room must be at least 1, or
    // room - 1 wraps around.
    const size_t n = length < room ? length : room - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}
} // namespace

const EvaluatorConstant _Consts[] = {
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
    {"", 0.0},
};

// Names have to be in lower case, as the expression is lowered before the lookup. The number is
// the exact argument count Level6 demands, at most kMaxArguments, and the entry with the empty
// name ends the search.
const EvaluatorFunction _Funcs[] = {
    {"sin", 1, fSin},     {"cos", 1, fCos},     {"tan", 1, fTan},     {"asin", 1, fAsin},   {"acos", 1, fAcos},
    {"atan", 1, fAtan},   {"sinh", 1, fSinh},   {"cosh", 1, fCosh},   {"tanh", 1, fTanh},   {"exp", 1, fExp},
    {"log", 1, fLog},     {"log10", 1, fLog10}, {"pow", 2, fPow},     {"sqrt", 1, fSqrt},   {"floor", 1, fFloor},
    {"ceil", 1, fCeil},   {"abs", 1, fAbs},     {"hypot", 2, my_hypot}, {"deg", 1, deg},    {"rad", 1, rad},
    {"sgn", 1, sgn},      {"min", 2, my_min},   {"max", 2, my_max},   {"", 0, nullptr},
};

// Written by failAt and not reset by a successful Evaluate, so they describe the thread's last
// failure; the returned code tells whether the latest call failed.
thread_local int32_t _EE_ERROR = E_OK;
thread_local char _ERTOK[32] = {};
thread_local int64_t _ERPOS = 0;

Evaluator::Evaluator()
{
    ClearAllVars();
    buffer_[0] = '\0';
    token_[0] = '\0';
}

void Evaluator::ClearAllVars()
{
    for (auto& v : vars_)
    {
        v.name[0] = '\0';
        v.value = 0.0;
    }
}

const Evaluator::Variable* Evaluator::find(const char* name) const
{
    for (const auto& v : vars_)
    {
        if (v.name[0] != '\0' && std::strcmp(v.name, name) == 0)
            return &v;
    }
    return nullptr;
}

Evaluator::Variable* Evaluator::slotFor(const char* name)
{
    for (auto& v : vars_)
    {
        if (v.name[0] == '\0' || std::strcmp(v.name, name) == 0)
            return &v;
    }
    return nullptr;
}

int32_t Evaluator::SetValue(const char* name, const double* value)
{
    if (!name || !value)
        return 0;
    Variable* slot = slotFor(name);
    // The table is full and does not hold the name: nothing is stored.
    if (!slot)
        return 0;
    if (slot->name[0] == '\0')
    {
        copyText(slot->name, kNameBytes, name, std::strlen(name));
        for (char* c = slot->name; *c; ++c)
            *c = lower(*c);
    }
    slot->value = *value;
    return 1;
}

int32_t Evaluator::GetValue(const char* name, double* value) const
{
    if (!name || !value)
        return 0;
    // Variables come before constants, so a variable called pi hides the constant while it exists.
    if (const Variable* v = find(name))
    {
        *value = v->value;
        return 1;
    }
    for (const EvaluatorConstant* c = _Consts; c->name[0]; ++c)
    {
        if (std::strcmp(c->name, name) == 0)
        {
            *value = c->value;
            return 1;
        }
    }
    return 0;
}

int32_t Evaluator::ClearVar(const char* name)
{
    for (auto& v : vars_)
    {
        if (v.name[0] != '\0' && name && std::strcmp(v.name, name) == 0)
        {
            v.name[0] = '\0';
            v.value = 0.0;
            return 1;
        }
    }
    return 0;
}

// Does not return. Callers count on that, such as Level1, which uses its slot right after the null
// check.
void Evaluator::failAt(int32_t code, int64_t position)
{
    _EE_ERROR = code;
    std::memcpy(_ERTOK, token_, sizeof(_ERTOK));
    _ERPOS = position;
    throw EvaluatorException{code};
}

void Evaluator::fail(int32_t code)
{
    // expression_ already stands behind the current token and its blanks, so the position is that
    // of the character before it: in "2+foo" with foo unknown it is 4, the last letter.
    failAt(code, (expression_ - buffer_) - 1);
}

void Evaluator::Parse()
{
    type_ = TT_NONE;
    token_[0] = '\0';
    while (isBlank(*expression_))
        ++expression_;
    const char c = *expression_;
    if (isDelimiter(c))
    {
        type_ = TT_DEL;
        token_[0] = c;
        token_[1] = '\0';
        ++expression_;
    }
    else if (isDigit(c) || c == '.')
    {
        type_ = TT_NUM;
        const char* start = expression_;
        // A sign is not part of the number; Level5 applies it.
        while (isDigit(*expression_) || *expression_ == '.')
            ++expression_;
        const auto length = static_cast<size_t>(expression_ - start);
        if (length >= kTokenBytes)
        {
            // Too long for the token: refused rather than cut.
            copyText(token_, kTokenBytes, start, length);
            // Reports where the number starts, unlike fail, which would point at its end.
            failAt(E_SYNTAX, start - buffer_);
        }
        copyText(token_, kTokenBytes, start, length);
    }
    else if (isLower(c) || c == '_')
    {
        type_ = TT_VAR;
        const char* start = expression_;
        while (isLower(*expression_) ||
               isDigit(*expression_) || *expression_ == '_')
            ++expression_;
        // A longer name is read to its end but only kNameBytes - 1 characters are kept, so names
        // alike up to there mean the same variable.
        copyText(token_, kNameBytes, start, static_cast<size_t>(expression_ - start));
    }
    else if (c != '\0')
    {
        token_[0] = c;
        token_[1] = '\0';
        failAt(E_SYNTAX, expression_ - buffer_);
    }
    // Skipping the blanks behind the token lets callers look at *expression_ for the next sign: in
    // "x = 2" it is '=' once x is read.
    while (isBlank(*expression_))
        ++expression_;
}

int32_t Evaluator::Evaluate(const char* expression, double* result, int* assigned)
{
    double ignoredResult = 0.0;
    int ignoredAssigned = 0;
    if (!result)
        result = &ignoredResult;
    if (!assigned)
        assigned = &ignoredAssigned;
    *result = 0.0;
    *assigned = 0;
    const size_t length = expression ? std::strlen(expression) : 0;
    try
    {
        if (length >= kExpressionBytes)
        {
            // Nothing has been parsed yet, so the token of an earlier call is cleared before
            // failAt copies it.
            token_[0] = '\0';
            expression_ = buffer_;
            failAt(E_SYNTAX, static_cast<int64_t>(kExpressionBytes - 1));
        }
        copyText(buffer_, kExpressionBytes, expression ? expression : "", length);
        for (char* c = buffer_; *c; ++c)
            *c = lower(*c);
        expression_ = buffer_;
        Parse();
        // A null, empty or blank text ends here.
        if (type_ == TT_NONE)
            fail(E_EMPTY);
        double value = 0.0;
        // Has to be read before Level1 moves on. Only an assignment at the very start counts:
        // "(x=3)+1" stores x and gives 4, but leaves assigned at 0.
        const bool assignment = type_ == TT_VAR && *expression_ == '=';
        Level1(&value);
        *result = value;
        *assigned = assignment ? 1 : 0;
        return E_OK;
    }
    catch (const EvaluatorException& e)
    {
        *result = 0.0;
        *assigned = 0;
        return e.code;
    }
}

void Evaluator::Level1(double* r)
{
    if (type_ == TT_VAR && *expression_ == '=')
    {
        char name[kNameBytes];
        // The next Parse overwrites token_, so the name is kept aside. The first Parse below reads
        // '=', the second the start of the right side.
        copyText(name, kNameBytes, token_, std::strlen(token_));
        Parse();
        Parse();
        if (type_ == TT_NONE)
        {
            // "name =" alone removes the variable.
            ClearVar(name);
            return;
        }
        // The right side comes before the store, so "x = x + 1" reads the old x, and a failure
        // such as "x = 1/0" leaves x unchanged.
        Level2(r);
        Variable* slot = slotFor(name);
        if (!slot)
            fail(E_MAXVARS);
        if (slot->name[0] == '\0')
            copyText(slot->name, kNameBytes, name, std::strlen(name));
        slot->value = *r;
        return;
    }
    Level2(r);
}

void Evaluator::Level2(double* r)
{
    Level3(r);
    // The loop groups from the left: 7-2-1 becomes 5 and then 4.
    while (type_ == TT_DEL && (token_[0] == '+' || token_[0] == '-'))
    {
        const char op = token_[0];
        Parse();
        double t = 0.0;
        Level3(&t);
        *r = op == '+' ? *r + t : *r - t;
    }
}

void Evaluator::Level3(double* r)
{
    Level4(r);
    while (type_ == TT_DEL && (token_[0] == '*' || token_[0] == '/' || token_[0] == '%'))
    {
        const char op = token_[0];
        Parse();
        double t = 0.0;
        Level4(&t);
        if (op == '*')
        {
            *r *= t;
            continue;
        }
        // Covers '%' as well as '/', and a NaN divisor too. The remainder takes the sign of the
        // left side: -7 % 3 is -1.
        if (t == 0.0 || std::isnan(t))
            fail(E_DIVZERO);
        *r = op == '/' ? *r / t : std::fmod(*r, t);
    }
}

void Evaluator::Level4(double* r)
{
    // Both sides go through Level5, so a sign binds tighter than the power: -2^2 is 4, and 2^-1 is
    // 0.5.
    Level5(r);
    if (type_ == TT_DEL && token_[0] == '^')
    {
        Parse();
        double t = 0.0;
        Level5(&t);
        *r = std::pow(*r, t);
    }
}

void Evaluator::Level5(double* r)
{
    // Takes a single sign; in "--2" the second one reaches Level6 and fails with E_SYNTAX.
    if (type_ == TT_DEL && (token_[0] == '+' || token_[0] == '-'))
    {
        const char op = token_[0];
        Parse();
        Level6(r);
        if (op == '-')
            *r = -*r;
        return;
    }
    Level6(r);
}

void Evaluator::Level6(double* r)
{
    if (type_ == TT_DEL && token_[0] == '(')
    {
        Parse();
        if (type_ == TT_DEL && token_[0] == ')')
            fail(E_NOARG);
        // Starts again at Level1, so a group may hold a whole expression, even an assignment.
        Level1(r);
        if (!(type_ == TT_DEL && token_[0] == ')'))
            fail(E_UNBALAN);
        Parse();
        return;
    }
    // The character behind the name tells a variable from a call, so "sin + 1" looks for a
    // variable called sin.
    if (type_ == TT_VAR && *expression_ != '(')
    {
        if (!GetValue(token_, r))
            fail(E_UNKNOWN);
        Parse();
        return;
    }
    if (type_ == TT_VAR)
    {
        const EvaluatorFunction* f = _Funcs;
        while (f->name[0] && std::strcmp(f->name, token_) != 0)
            ++f;
        if (!f->name[0])
            fail(E_BADFUNC);
        char name[kNameBytes];
        copyText(name, kNameBytes, token_, std::strlen(token_));
        Parse();
        Parse();
        // Catches "sin()" and "pow(,2)"; the same test in the loop catches "pow(2,)".
        if (type_ == TT_DEL && (token_[0] == ',' || token_[0] == ')'))
            fail(E_NOARG);
        double args[kMaxArguments] = {};
        int count = 0;
        for (;;)
        {
            Level1(&args[count]);
            ++count;
            // The count test keeps args from overflowing. "min(1,2,3)" is read in full and fails
            // with E_NUMARGS, while "min(1,2,3,4,5)" stops at the fourth comma and fails with
            // E_UNBALAN.
            if (!(type_ == TT_DEL && token_[0] == ',') || count == kMaxArguments)
                break;
            Parse();
            if (type_ == TT_DEL && (token_[0] == ',' || token_[0] == ')'))
                fail(E_NOARG);
        }
        if (!(type_ == TT_DEL && token_[0] == ')'))
            fail(E_UNBALAN);
        Parse();
        if (count != f->args)
        {
            // Reading the arguments replaced token_, so the function's name is put back for the
            // error report.
            copyText(token_, kTokenBytes, name, std::strlen(name));
            fail(E_NUMARGS);
        }
        *r = f->function(args);
        return;
    }
    if (type_ == TT_NUM)
    {
        *r = c_number_text::parseDouble(token_);
        Parse();
        return;
    }
    // Reached when an operand is due but the text ends or an operator follows, as in "2+" or "*3".
    fail(E_SYNTAX);
}
