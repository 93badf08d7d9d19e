/*
 * Evaluates postfix programs on a stack of doubles, turning x into its converted value.
 * RunMathFnProgram pushes x for variable entries and calls the others, which work on the stack.
 * The operators here check the depth before popping, so a shortage throws before they change the
 * stack.
 */
#include "datamodel/MathFn.h"

#include <cmath>

// Does not check for an empty stack, so Need must run first.
double CMathFnOp::Pop(std::deque<double>& stack) {
    const double v = stack.back();
    stack.pop_back();
    return v;
}

void CMathFnOp::Need(const std::deque<double>& stack, std::size_t n) {
    if (stack.size() < n)
        throw STACK_ERROR();
}

void Exp10fn::operator()(std::deque<double>& stack) const {
    Need(stack, 1);
    const double a = Pop(stack);
    stack.push_back(std::pow(10.0, a));
}

void log10fn::operator()(std::deque<double>& stack) const {
    Need(stack, 1);
    const double a = Pop(stack);
    stack.push_back(std::log10(a));
}

void Addfn::operator()(std::deque<double>& stack) const {
    Need(stack, 2);
    const double a = Pop(stack);
    const double b = Pop(stack);
    stack.push_back(b + a);
}

void Subtractfn::operator()(std::deque<double>& stack) const {
    Need(stack, 2);
    // The top of the stack is the right operand: 7 pushed before 2 gives 5.
    const double a = Pop(stack);
    const double b = Pop(stack);
    stack.push_back(b - a);
}

void Multiplyfn::operator()(std::deque<double>& stack) const {
    Need(stack, 2);
    const double a = Pop(stack);
    const double b = Pop(stack);
    stack.push_back(b * a);
}

void Dividefn::operator()(std::deque<double>& stack) const {
    Need(stack, 2);
    const double a = Pop(stack);
    const double b = Pop(stack);
    double q = b / a;
    if (m_floored && q < kFloor)
        q = kFloor; // NaN compares false and passes unchanged
    stack.push_back(q);
}

void RunMathFnProgram(CMathFnProgram program, std::deque<double>& stack, double& x) {
    if (program) {
        // A null entry ends the program.
        for (CMathFnProgram p = program; *p; ++p) {
            // The shared variable object is not written: the value is pushed
            // here, so conversions on different threads do not meet.
            if ((*p)->kind == CMathFn::kVariable)
                stack.push_back(x);
            else
                (**p)(stack);
        }
    }
    // With no value or several left, x keeps its input, and leftovers stay on the caller's stack.
    if (stack.size() == 1) {
        x = stack.back();
        stack.pop_back();
    }
}
