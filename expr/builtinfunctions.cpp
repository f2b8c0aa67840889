// The 39 functions every expression can call: FunctionList::AddBuiltinFunctions and
// one node/factory pair per function, private to this unit.
//
// Functions marked "errno" clear errno before their arguments are evaluated and raise
// MathException(name) when the C library reported an error by the time the result is
// computed.
#include "expr/exception.h"
#include "expr/functionlist.h"
#include "expr/node.h"

#include <cerrno>
#include <cmath>

namespace ExprEval {

namespace {

// Declares name_FunctionNode (limits as given) and name_FunctionFactory. passes is 1
// for a pure function that evaluates each argument once whenever it completes, else 0
// (FunctionNode::SetArgumentPasses).
#define BUILTIN_FUNCTION(cls, text, minArgs, maxArgs, minRefs, maxRefs, passes)                    \
    class cls##_FunctionNode : public FunctionNode {                                               \
    public:                                                                                        \
        explicit cls##_FunctionNode(Expression* expression) : FunctionNode(expression) {}          \
        double Compute() override;                                                                 \
        double ComputeUncounted() override { return cls##_FunctionNode::Compute(); }               \
        void CheckErrno()                                                                          \
        {                                                                                          \
            if (errno != 0)                                                                        \
                throw MathException(GetName());                                                    \
        }                                                                                          \
    };                                                                                             \
    class cls##_FunctionFactory : public FunctionFactory {                                         \
    public:                                                                                        \
        std::string GetFunctionName() const override { return text; }                              \
        FunctionNode* CreateNode(Expression* expression) override                                  \
        {                                                                                          \
            auto* node = new cls##_FunctionNode(expression);                                       \
            node->SetArgumentCount(minArgs, maxArgs, minRefs, maxRefs);                            \
            node->SetArgumentPasses(passes);                                                       \
            return node;                                                                           \
        }                                                                                          \
    };

// One argument through a C library call with the errno test.
#define BUILTIN_ERRNO_1(cls, call)                                                                 \
    BUILTIN_FUNCTION(cls, #cls, 1, 1, 0, 0, 1)                                                     \
    double cls##_FunctionNode::Compute()                                                           \
    {                                                                                              \
        errno = 0;                                                                                 \
        const double result = call(EvaluateArgument(0));                                           \
        CheckErrno();                                                                              \
        return result;                                                                             \
    }

// Each BUILTIN_FUNCTION line declares the node and factory; the Compute body after it is the
// function. abs takes exactly one argument, no references, passes 1.
BUILTIN_FUNCTION(abs, "abs", 1, 1, 0, 0, 1)
double abs_FunctionNode::Compute()
{
    return std::fabs(EvaluateArgument(0));
}

BUILTIN_FUNCTION(mod, "mod", 2, 2, 0, 0, 1)
double mod_FunctionNode::Compute()
{
    // When the C library reports domain errors through errno (math_errhandling), fmod(x, 0) sets
    // it and mod throws MathException; otherwise its NaN is returned.
    errno = 0;
    const double a = EvaluateArgument(0);
    const double b = EvaluateArgument(1);
    const double result = std::fmod(a, b);
    CheckErrno();
    return result;
}

BUILTIN_FUNCTION(ipart, "ipart", 1, 1, 0, 0, 1)
double ipart_FunctionNode::Compute()
{
    // modf splits toward zero and keeps the sign: ipart(-2.7) is -2 and fpart(-2.7) is -0.7.
    double whole = 0.0;
    std::modf(EvaluateArgument(0), &whole);
    return whole;
}

BUILTIN_FUNCTION(fpart, "fpart", 1, 1, 0, 0, 1)
double fpart_FunctionNode::Compute()
{
    double whole = 0.0;
    return std::modf(EvaluateArgument(0), &whole);
}

BUILTIN_FUNCTION(min, "min", 2, -1, 0, 0, 1)
double min_FunctionNode::Compute()
{
    double result = EvaluateArgument(0);
    // Arguments run left to right. A later NaN never compares below the result and is passed over,
    // while a NaN first argument stays, since no comparison with it holds: min(1, NaN) is 1,
    // min(NaN, 1) is NaN.
    for (int i = 1; i < GetArgumentCount(); ++i) {
        const double value = EvaluateArgument(i);
        if (value < result)
            result = value;
    }
    return result;
}

BUILTIN_FUNCTION(max, "max", 2, -1, 0, 0, 1)
double max_FunctionNode::Compute()
{
    double result = EvaluateArgument(0);
    for (int i = 1; i < GetArgumentCount(); ++i) {
        const double value = EvaluateArgument(i);
        if (value > result)
            result = value;
    }
    return result;
}

// These wrappers give each C library call one double-to-double function, so BUILTIN_ERRNO_1 can
// name it whatever overloads the std version has.
double Sqrt(double x)
{
    return std::sqrt(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double Sinh(double x)
{
    return std::sinh(x);
}
double Cosh(double x)
{
    return std::cosh(x);
}
double Tanh(double x)
{
    return std::tanh(x);
}
double Asin(double x)
{
    return std::asin(x);
}
double Acos(double x)
{
    return std::acos(x);
}
double Atan(double x)
{
    return std::atan(x);
}
double Log10(double x)
{
    return std::log10(x);
}
double Ln(double x)
{
    return std::log(x);
}
double Exp(double x)
{
    return std::exp(x);
}

// Each makes a one-argument node that clears errno, calls the wrapper and throws MathException if
// errno is set; sqrt(-1) throws where the library reports EDOM through errno.
BUILTIN_ERRNO_1(sqrt, Sqrt)
BUILTIN_ERRNO_1(sin, Sin)
BUILTIN_ERRNO_1(cos, Cos)
BUILTIN_ERRNO_1(tan, Tan)
BUILTIN_ERRNO_1(sinh, Sinh)
BUILTIN_ERRNO_1(cosh, Cosh)
BUILTIN_ERRNO_1(tanh, Tanh)
BUILTIN_ERRNO_1(asin, Asin)
BUILTIN_ERRNO_1(acos, Acos)
BUILTIN_ERRNO_1(atan, Atan)

BUILTIN_FUNCTION(atan2, "atan2", 2, 2, 0, 0, 1)
double atan2_FunctionNode::Compute()
{
    // y comes first, as in the C call: atan2(1, -1) is 3pi/4.
    errno = 0;
    const double y = EvaluateArgument(0);
    const double x = EvaluateArgument(1);
    const double result = std::atan2(y, x);
    CheckErrno();
    return result;
}

// log is base 10 and ln is natural: log(100) is 2, ln of e is 1.
BUILTIN_ERRNO_1(log, Log10)
BUILTIN_ERRNO_1(ln, Ln)
BUILTIN_ERRNO_1(exp, Exp)

BUILTIN_FUNCTION(logn, "logn", 2, 2, 0, 0, 1)
double logn_FunctionNode::Compute()
{
    errno = 0;
    // logn(x, b) is ln x / ln b, with the base evaluated first. A base of 1 gives ln b of 0 and
    // throws before x runs: logn(8, 2) is 3, logn(8, 1) throws.
    const double base = std::log(EvaluateArgument(1));
    if (base == 0.0)
        throw MathException(GetName());
    const double result = std::log(EvaluateArgument(0)) / base;
    CheckErrno();
    return result;
}

BUILTIN_FUNCTION(ceil, "ceil", 1, 1, 0, 0, 1)
double ceil_FunctionNode::Compute()
{
    return std::ceil(EvaluateArgument(0));
}

BUILTIN_FUNCTION(floor, "floor", 1, 1, 0, 0, 1)
double floor_FunctionNode::Compute()
{
    return std::floor(EvaluateArgument(0));
}

BUILTIN_FUNCTION(deg, "deg", 1, 1, 0, 0, 1)
double deg_FunctionNode::Compute()
{
    // Multiplies before dividing: deg(pi) is 180, and rad undoes it.
    return EvaluateArgument(0) * 180.0 / 3.141592653589793;
}

BUILTIN_FUNCTION(rad, "rad", 1, 1, 0, 0, 1)
double rad_FunctionNode::Compute()
{
    return EvaluateArgument(0) * 3.141592653589793 / 180.0;
}

// Two value arguments and exactly two references; passes is 0. Radius and angle go to the
// variables the references name, and the radius is also the result.
BUILTIN_FUNCTION(rect2pol, "rect2pol", 2, 2, 2, 2, 0)
double rect2pol_FunctionNode::Compute()
{
    errno = 0;
    const double x = EvaluateArgument(0);
    const double y = EvaluateArgument(1);
    const double radius = std::sqrt(y * y + x * x);
    double angle = std::atan2(y, x);
    // atan2 gives -pi to pi; adding 2pi moves the angle into 0 to 2pi, so (0, -1) gives radius 1,
    // angle 3pi/2.
    if (angle < 0.0)
        angle += 6.283185307179586;
    // Checked before the references are written, so a failing call leaves both variables as they
    // were.
    CheckErrno();
    *m_Refs[0] = radius;
    *m_Refs[1] = angle;
    return radius;
}

BUILTIN_FUNCTION(pol2rect, "pol2rect", 2, 2, 2, 2, 0)
double pol2rect_FunctionNode::Compute()
{
    errno = 0;
    // pol2rect(2, pi/2) writes about 0 and 2 to the references and returns x.
    const double radius = EvaluateArgument(0);
    const double angle = EvaluateArgument(1);
    const double x = std::cos(angle) * radius;
    const double y = std::sin(angle) * radius;
    CheckErrno();
    *m_Refs[0] = x;
    *m_Refs[1] = y;
    return x;
}

// passes 0, since a completed call evaluates only two of its three arguments.
BUILTIN_FUNCTION(if, "if", 3, 3, 0, 0, 0)
double if_FunctionNode::Compute()
{
    // A NaN condition counts as true; only the chosen branch runs.
    return EvaluateArgument(0) != 0.0 ? EvaluateArgument(1) : EvaluateArgument(2);
}

BUILTIN_FUNCTION(select, "select", 3, 4, 0, 0, 0)
double select_FunctionNode::Compute()
{
    // Negative c picks the second argument, 0 the third, positive the fourth, or the third when
    // only three are given; a NaN c fails both tests and takes that last case too.
    const double c = EvaluateArgument(0);
    if (c < 0.0)
        return EvaluateArgument(1);
    if (c == 0.0 || GetArgumentCount() < 4)
        return EvaluateArgument(2);
    return EvaluateArgument(3);
}

BUILTIN_FUNCTION(equal, "equal", 2, 2, 0, 0, 1)
double equal_FunctionNode::Compute()
{
    // Exact comparison: equal(0.1 + 0.2, 0.3) is 0, and NaN equals nothing, itself included.
    const double a = EvaluateArgument(0);
    return a == EvaluateArgument(1) ? 1.0 : 0.0;
}

BUILTIN_FUNCTION(above, "above", 2, 2, 0, 0, 1)
double above_FunctionNode::Compute()
{
    // Both arguments run, in order, before the test, and any NaN gives 0; below works the same
    // way.
    const double a = EvaluateArgument(0);
    return a > EvaluateArgument(1) ? 1.0 : 0.0;
}

BUILTIN_FUNCTION(below, "below", 2, 2, 0, 0, 1)
double below_FunctionNode::Compute()
{
    const double a = EvaluateArgument(0);
    return a < EvaluateArgument(1) ? 1.0 : 0.0;
}

BUILTIN_FUNCTION(wrap, "wrap", 3, 3, 0, 0, 1)
double wrap_FunctionNode::Compute()
{
    const double x = EvaluateArgument(0);
    const double lo = EvaluateArgument(1);
    const double hi = EvaluateArgument(2);
    // Equal bounds return lo, with no fmod by zero. Otherwise the remainder keeps the sign of x -
    // lo: wrap(-1, 0, 10) has f = -1 and gives -1 + 10 = 9; wrap(12, 0, 10) gives 2.
    if (lo == hi)
        return lo;
    const double f = std::fmod(x - lo, hi - lo);
    return f < 0.0 ? f + hi : f + lo;
}

BUILTIN_FUNCTION(clamp, "clamp", 3, 3, 0, 0, 1)
double clamp_FunctionNode::Compute()
{
    const double x = EvaluateArgument(0);
    const double lo = EvaluateArgument(1);
    const double hi = EvaluateArgument(2);
    // A NaN x fails both tests and comes back as NaN.
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

BUILTIN_FUNCTION(rescale, "rescale", 5, 5, 0, 0, 1)
double rescale_FunctionNode::Compute()
{
    const double x = EvaluateArgument(0);
    const double a1 = EvaluateArgument(1);
    const double a2 = EvaluateArgument(2);
    const double b1 = EvaluateArgument(3);
    const double b2 = EvaluateArgument(4);
    // Maps x from a1..a2 onto b1..b2: rescale(5, 0, 10, 100, 200) is 150. An empty source range
    // returns b1 instead of dividing by zero.
    if (a2 - a1 == 0.0)
        return b1;
    return (b2 - b1) * (x - a1) / (a2 - a1) + b1;
}

BUILTIN_FUNCTION(poly, "poly", 2, -1, 0, 0, 1)
double poly_FunctionNode::Compute()
{
    const double x = EvaluateArgument(0);
    errno = 0;
    double sum = 0.0;
    // Coefficients go from the highest power down to x^0: poly(2, 3, 4, 5) is 3*4 + 4*2 + 5 = 25.
    // x runs before errno is cleared, so only the coefficients and pow (an overflowing power, for
    // one) can raise the MathException.
    double p = double(GetArgumentCount() - 2);
    for (int i = 1; i < GetArgumentCount(); ++i) {
        const double c = EvaluateArgument(i);
        sum += std::pow(x, p) * c;
        p -= 1.0;
    }
    CheckErrno();
    return sum;
}

// and, or and not are operator words in C++, so their pairs are written out.
class and_FunctionNode : public FunctionNode {
public:
    explicit and_FunctionNode(Expression* expression) : FunctionNode(expression) {}
    double Compute() override
    {
        // Stops after the first argument when it settles the result: and(0, x) never evaluates x.
        // Any non-zero value, NaN included, counts as true.
        if (EvaluateArgument(0) == 0.0)
            return 0.0;
        return EvaluateArgument(1) != 0.0 ? 1.0 : 0.0;
    }
};
class and_FunctionFactory : public FunctionFactory {
public:
    std::string GetFunctionName() const override { return "and"; }
    FunctionNode* CreateNode(Expression* expression) override
    {
        auto* node = new and_FunctionNode(expression);
        // Unlike not's factory, no SetArgumentPasses call, since the second argument may not run;
        // or's factory does the same.
        node->SetArgumentCount(2, 2, 0, 0);
        return node;
    }
};

class or_FunctionNode : public FunctionNode {
public:
    explicit or_FunctionNode(Expression* expression) : FunctionNode(expression) {}
    double Compute() override
    {
        // or(1, x) returns 1 without evaluating x.
        if (EvaluateArgument(0) != 0.0)
            return 1.0;
        return EvaluateArgument(1) != 0.0 ? 1.0 : 0.0;
    }
};
class or_FunctionFactory : public FunctionFactory {
public:
    std::string GetFunctionName() const override { return "or"; }
    FunctionNode* CreateNode(Expression* expression) override
    {
        auto* node = new or_FunctionNode(expression);
        node->SetArgumentCount(2, 2, 0, 0);
        return node;
    }
};

class not_FunctionNode : public FunctionNode {
public:
    explicit not_FunctionNode(Expression* expression) : FunctionNode(expression) {}
    // not(NaN) is 0, since NaN differs from 0.
    double Compute() override { return EvaluateArgument(0) == 0.0 ? 1.0 : 0.0; }
    double ComputeUncounted() override { return not_FunctionNode::Compute(); }
};
class not_FunctionFactory : public FunctionFactory {
public:
    std::string GetFunctionName() const override { return "not"; }
    FunctionNode* CreateNode(Expression* expression) override
    {
        auto* node = new not_FunctionNode(expression);
        node->SetArgumentCount(1, 1, 0, 0);
        node->SetArgumentPasses(1);
        return node;
    }
};

#undef BUILTIN_ERRNO_1
#undef BUILTIN_FUNCTION

} // namespace

// Nothing here looks for names already in the list, so each call appends all 39 factories again.
void FunctionList::AddBuiltinFunctions()
{
    // Appended directly: the names are known to be distinct.
    m_Factories.emplace_back(new abs_FunctionFactory);
    m_Factories.emplace_back(new mod_FunctionFactory);
    m_Factories.emplace_back(new ipart_FunctionFactory);
    m_Factories.emplace_back(new fpart_FunctionFactory);
    m_Factories.emplace_back(new min_FunctionFactory);
    m_Factories.emplace_back(new max_FunctionFactory);
    m_Factories.emplace_back(new sqrt_FunctionFactory);
    m_Factories.emplace_back(new sin_FunctionFactory);
    m_Factories.emplace_back(new cos_FunctionFactory);
    m_Factories.emplace_back(new tan_FunctionFactory);
    m_Factories.emplace_back(new sinh_FunctionFactory);
    m_Factories.emplace_back(new cosh_FunctionFactory);
    m_Factories.emplace_back(new tanh_FunctionFactory);
    m_Factories.emplace_back(new asin_FunctionFactory);
    m_Factories.emplace_back(new acos_FunctionFactory);
    m_Factories.emplace_back(new atan_FunctionFactory);
    m_Factories.emplace_back(new atan2_FunctionFactory);
    m_Factories.emplace_back(new log_FunctionFactory);
    m_Factories.emplace_back(new ln_FunctionFactory);
    m_Factories.emplace_back(new exp_FunctionFactory);
    m_Factories.emplace_back(new logn_FunctionFactory);
    m_Factories.emplace_back(new ceil_FunctionFactory);
    m_Factories.emplace_back(new floor_FunctionFactory);
    m_Factories.emplace_back(new deg_FunctionFactory);
    m_Factories.emplace_back(new rad_FunctionFactory);
    m_Factories.emplace_back(new rect2pol_FunctionFactory);
    m_Factories.emplace_back(new pol2rect_FunctionFactory);
    m_Factories.emplace_back(new if_FunctionFactory);
    m_Factories.emplace_back(new select_FunctionFactory);
    m_Factories.emplace_back(new equal_FunctionFactory);
    m_Factories.emplace_back(new above_FunctionFactory);
    m_Factories.emplace_back(new below_FunctionFactory);
    m_Factories.emplace_back(new wrap_FunctionFactory);
    m_Factories.emplace_back(new clamp_FunctionFactory);
    m_Factories.emplace_back(new rescale_FunctionFactory);
    m_Factories.emplace_back(new poly_FunctionFactory);
    m_Factories.emplace_back(new and_FunctionFactory);
    m_Factories.emplace_back(new or_FunctionFactory);
    m_Factories.emplace_back(new not_FunctionFactory);
}

} // namespace ExprEval
