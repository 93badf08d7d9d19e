#pragma once
// Fixed conversion programs in reverse Polish notation.
//
// A program is a sequence of operation objects ended by a null pointer; it
// runs on a stack of doubles (push and pop at the back). A variable pushes
// the value being converted, a constant pushes itself, an operator pops its
// operands (a = top, b = the value beneath) and pushes one result:
//   Exp10fn 10^a, log10fn log10(a), Addfn b + a, Subtractfn b - a,
//   Multiplyfn b * a, Dividefn b / a.
// The dividing operator used by the absorbance and transmission programs
// bounds every quotient from below by 10^-5.5 (3.162277660168379e-06), so a
// transmission of 0 % or less reads as 5.5 AU; a quotient that is not a
// number passes unchanged. The polarisation programs divide without a bound.
// An operator that finds too few operands throws CMathFn::STACK_ERROR before
// popping anything.

#include <deque>
#include <exception>

class CMathFn {
public:
    enum Kind { kConstant = 0, kVariable = 1, kOperator = 2 };

    // Carries no text of its own.
    class STACK_ERROR : public std::exception {};

    CMathFn(int kind, double value) : kind(kind), value(value) {}
    virtual ~CMathFn() = default;
    virtual void operator()(std::deque<double>& stack) const = 0;

    int kind;
    double value;
};

// Pushes its value (the evaluator supplies the value being converted).
class CPushVar : public CMathFn {
public:
    CPushVar() : CMathFn(kVariable, 0.0) {}
    void operator()(std::deque<double>& stack) const override { stack.push_back(value); }
};

class CPushConst : public CMathFn {
public:
    explicit CPushConst(double c) : CMathFn(kConstant, c) {}
    void operator()(std::deque<double>& stack) const override { stack.push_back(value); }
};

class CMathFnOp : public CMathFn {
public:
    CMathFnOp() : CMathFn(kOperator, 0.0) {}

protected:
    static double Pop(std::deque<double>& stack);
    static void Need(const std::deque<double>& stack, std::size_t n);
};

class Exp10fn : public CMathFnOp {
public:
    void operator()(std::deque<double>& stack) const override;
};
class log10fn : public CMathFnOp {
public:
    void operator()(std::deque<double>& stack) const override;
};
class Addfn : public CMathFnOp {
public:
    void operator()(std::deque<double>& stack) const override;
};
class Subtractfn : public CMathFnOp {
public:
    void operator()(std::deque<double>& stack) const override;
};
class Multiplyfn : public CMathFnOp {
public:
    void operator()(std::deque<double>& stack) const override;
};
class Dividefn : public CMathFnOp {
public:
    // floored: quotients below 10^-5.5 become 10^-5.5.
    explicit Dividefn(bool floored) : m_floored(floored) {}
    void operator()(std::deque<double>& stack) const override;
    static constexpr double kFloor = 3.162277660168379e-06;

private:
    bool m_floored;
};

// A program: pointers to operation objects, ended by a null pointer.
using CMathFnProgram = const CMathFn* const*;

// Runs the program on the stack with x as the variable's value. When exactly
// one value is left it is popped into x; otherwise x and the stack keep what
// they hold. A null program is an empty one.
void RunMathFnProgram(CMathFnProgram program, std::deque<double>& stack, double& x);
