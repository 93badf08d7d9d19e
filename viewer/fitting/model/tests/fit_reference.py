#!/usr/bin/python3
"""Reference fits for the curve fitting dialog's tests (tests/data/fit_reference.txt).

For every model of the fit catalogue this makes a synthetic trace from known
parameters with Gaussian noise of a fixed seed (the exponentials a second time
on a drifting baseline), asks the dialog's own Estimate for its start values
(the program qm_fit_estimates, built from tests/tools/fit_estimates.cpp), and
fits the trace from that start with a standard Levenberg-Marquardt
(scipy.optimize.least_squares, method "lm": MINPACK, the routine behind
scipy.optimize.curve_fit), with derivatives by complex step. It writes the
data, the start, the minimum's chi-square (unit weights), the parameters and
their errors as curve_fit reports them (covariance times chi-square over points
less fitted parameters), and then, with each parameter held in turn at its
fitted value and the others fitted from the fitted values, the reduced
variance and the errors.

The tests read the file; they never run this script. Run it again only when a
model, an estimate or a trace changes:

    ninja -C build-test qm_fit_estimates
    /usr/bin/python3 viewer/fitting/model/tests/fit_reference.py \
        build-test/viewer/fitting/model/qm_fit_estimates \
        > viewer/fitting/model/tests/data/fit_reference.txt

It needs numpy and scipy (here scipy 1.10.1, numpy 1.24).
"""

import subprocess
import sys

import numpy as np
from scipy.optimize import least_squares


def ex(v):
    return np.exp(v)


def gauss(x, a, b, c):
    b = np.where(b == 0, 1e-05, b)
    return a * ex(-0.5 * (x - c) ** 2 / b ** 2)


def sig(x, ab, at, x0, w, n=1.0):
    return ab + (at - ab) / (1 + n * ex((x0 - x) / w))


def stretched(x, p):
    c, a, k, b = p
    safe = np.where(x == 0, 1.0, x)
    power = np.where(b == 0, 1.0, safe ** b)
    body = c + a * ex(-k * power)
    at0 = np.where(b != 0, c + a, c)
    return np.where(x == 0, at0, body)


def multiexp(x, p):
    y = p[0]
    for i in range(1, len(p) // 2 + 1):
        y = y + p[2 * i - 1] * ex(-p[2 * i] * x)
    return y


def gaussians(x, p):
    peaks = len(p) // 3
    y = p[-1]
    for i in range(peaks):
        y = y + gauss(x, p[i], p[peaks + i], p[2 * peaks + i])
    return y


# The catalogue's functions, parameters in the catalogue's order.
MODELS = {
    0: lambda x, p: p[0] * x + p[1],
    1: lambda x, p: p[0] + p[1] * ex(-p[2] * x),
    2: lambda x, p: p[0] + p[1] * ex(-p[2] * x) + p[3] * x,
    3: multiexp,
    4: multiexp,
    5: multiexp,
    6: lambda x, p: p[0] + p[1] * (1 - ex(-p[2] * x)),
    7: stretched,
    8: lambda x, p: p[0] * x / (x + p[1]) + p[2],
    9: lambda x, p: p[3] - p[0] / (p[1] * ex(p[0] * p[2] * x) - 1),
    10: lambda x, p: gauss(x, p[0], p[1], p[2]) + p[3],
    11: gaussians,
    12: gaussians,
    13: gaussians,
    14: lambda x, p: p[0] + (p[1] - p[0]) / (1 + 10 ** (p[2] - x)),
    15: lambda x, p: sig(x, p[0], p[1], p[2], p[3]),
    16: lambda x, p: sig(x, p[0], p[1], p[2], p[3], p[4]),
    17: lambda x, p: sig(x, p[0], p[1], p[2], p[3]) + p[4] * x,
    18: lambda x, p: p[0] + (p[1] - p[0]) / (1 + ex((p[3] - x) / p[5]))
    + (p[2] - p[1]) / (1 + ex((p[4] - x) / p[6])),
}

# name, model, x from, x to, points, true parameters, noise, drift over the trace
CASES = [
    ("linear", 0, 0, 10, 101, [1.5, -2.0], 0.3, 0),
    ("single-exp", 1, 0, 30, 301, [2.0, 10.0, 0.2], 0.3, 0),
    ("exp-slope", 2, 0, 300, 301, [5.0, 30.0, 0.05, -0.04], 0.3, 0),
    ("double-exp", 3, 0, 60, 301, [1.0, 8.0, 0.5, 4.0, 0.05], 0.3, 0),
    ("triple-exp", 4, 0, 150, 301, [1.0, 6.0, 1.0, 4.0, 0.2, 3.0, 0.03], 0.1, 0),
    ("quadruple-exp", 5, 0, 250, 301,
     [1.0, 5.0, 1.0, 4.0, 0.3, 3.0, 0.08, 2.0, 0.02], 0.3, 0),
    ("inverted-exp", 6, 0, 50, 201, [1.0, 5.0, 0.1], 0.3, 0),
    ("stretched-exp", 7, 0, 40, 301, [1.0, 10.0, 0.3, 0.7], 0.3, 0),
    ("hyperbolic", 8, 0, 100, 201, [10.0, 5.0, 1.0], 0.3, 0),
    ("second-order", 9, 0, 100, 201, [2.0, 3.0, 0.02, 1.0], 0.02, 0),
    ("single-gaussian", 10, 0, 100, 201, [5.0, 3.0, 50.0, 1.0], 0.3, 0),
    ("one-gaussian", 11, 0, 100, 201, [4.0, 8.0, 40.0, 0.5], 0.3, 0),
    ("two-gaussians", 12, 0, 100, 201, [5.0, 3.0, 6.0, 8.0, 25.0, 65.0, 1.0], 0.3, 0),
    ("three-gaussians", 13, 0, 100, 201,
     [4.0, 3.0, 5.0, 4.0, 6.0, 5.0, 20.0, 50.0, 80.0, 0.5], 0.3, 0),
    ("ph-titration", 14, 3, 10, 71, [1.0, 5.0, 6.5], 0.1, 0),
    ("sigmoid", 15, 20, 90, 71, [2.0, 10.0, 50.0, 4.0], 0.6, 0),
    ("sigmoid-2", 16, 20, 90, 71, [2.0, 10.0, 50.0, 4.0, 2.0], 0.6, 0),
    ("sigmoid-slope", 17, 20, 90, 71, [2.0, 10.0, 50.0, 4.0, 0.02], 0.6, 0),
    ("double-sigmoid", 18, 0, 100, 201, [1.0, 5.0, 8.0, 30.0, 70.0, 3.0, 4.0], 0.2, 0),
]
# The exponentials again, on a baseline that drifts by this much over the trace.
DRIFT = 1.5
CASES += [(name + "+drift", m, lo, hi, n, p, s, DRIFT)
          for (name, m, lo, hi, n, p, s, _) in CASES if 1 <= m <= 7]
# A double exponential fitted to a single one: the two rates become one.
EXTRA_CASES = [("double-exp-on-single", 3, 0, 60, 301, [1.0, 8.0, 0.5, 0.0, 0.05], 0.3, 0)]


def survey_traces():
    """The traces of fit_survey.py: every case with noise 0.1, 0.3 and 1, x from
    the case's start and from one more, seeds 1 to 3."""
    for seed in (1, 2, 3):
        rng = np.random.default_rng(seed)
        for noise in (0.1, 0.3, 1.0):
            for shift in (0.0, 1.0):
                for (name, m, lo, hi, n, truth, _, drift) in CASES:
                    x = np.linspace(lo, hi, n) + shift
                    y = MODELS[m](x, np.array(truth, dtype=float)) + rng.normal(0.0, noise, n)
                    y = y + drift * (x - lo - shift) / (hi - lo)
                    yield ("%s/s%d/n%g/x%g" % (name, seed, noise, shift), m, x, y, truth)


# Survey traces on which the fit once stopped at a point the data do not
# determine (merged rates) above the minimum and called it converged; then
# traces on which it once stopped a ten-thousandth of an error short of the
# minimum, showing other digits than the minimum's; and traces on which it
# once crawled towards the minimum until the iterations ran out.
SURVEY_CASES = ["triple-exp/s2/n1/x0", "triple-exp+drift/s2/n1/x0",
                "quadruple-exp/s3/n0.3/x0", "triple-exp+drift/s3/n1/x1",
                "triple-exp/s1/n1/x0", "double-exp/s1/n1/x1", "triple-exp+drift/s1/n1/x0",
                "double-exp+drift/s2/n1/x1", "triple-exp/s2/n0.3/x1", "quadruple-exp/s1/n0.3/x1",
                "triple-exp+drift/s3/n0.1/x0"]


def jacobian(model, x, p, free):
    """Derivatives by complex step: exact to rounding."""
    h = 1e-30
    cols = []
    for j in free:
        q = np.array(p, dtype=complex)
        q[j] += 1j * h
        cols.append(np.imag(model(x + 0j, q)) / h)
    return np.array(cols).T


def polish(model, x, y, p, free):
    """The minimum to working precision: MINPACK stops once a step
    changes chi-square by less than its rounding, which with large residuals
    can leave the last shown digit undecided. Gauss-Newton steps, each
    searched along for where chi-square stops falling (a secant on its rate
    along the step), go on from there."""
    p = np.array(p, dtype=float)
    with np.errstate(all="ignore"):
        for _ in range(30):
            r = y - model(x, p)
            jj = jacobian(model, x, p, free)
            step = np.zeros(len(p))
            step[free] = np.linalg.lstsq(jj, r, rcond=None)[0]
            start = (jj.T @ r) @ step[free]
            if not start > 0:
                break
            end = (jacobian(model, x, p + step, free).T @ (y - model(x, p + step))) @ step[free]
            t = 1.0 if end >= 0 else start / (start - end)
            q = p + t * step
            if not np.sum((model(x, q) - y) ** 2) <= np.sum(r ** 2) * (1 + 1e-13):
                break
            p = q
            if start <= 1e-24 * np.sum(r ** 2):
                break
    return p


def fit(model, x, y, start, free):
    start = np.asarray(start, dtype=float)

    def full(q):
        p = start.astype(complex) if np.iscomplexobj(q) else start.copy()
        p[free] = q
        return p

    def residuals(q):
        return model(x, full(q)) - y

    def jac(q):
        return jacobian(model, x, full(q), free)

    with np.errstate(all="ignore"):
        r = least_squares(residuals, start[free], jac=jac, method="lm",
                          ftol=1e-15, xtol=1e-15, gtol=1e-15, max_nfev=20000)
        p = full(r.x).real
        if r.status > 0 and np.all(np.isfinite(p)):
            p = polish(model, x, y, p, free)
        chisq = float(np.sum((model(x, p) - y) ** 2))
        dof = len(x) - len(free)
        jj = jacobian(model, x, p, free)
        errors = np.zeros(len(p))
        # Parameters the data do not determine (two rates that became one,
        # a factor that only shifts another): the scaled curvature matrix is
        # singular to working precision and the errors are no numbers to
        # compare.
        curvature = jj.T @ jj
        scale = 1 / np.sqrt(np.abs(np.diag(curvature)))
        determined = bool(np.linalg.cond(curvature * np.outer(scale, scale)) < 1e10)
        try:
            cov = np.linalg.inv(jj.T @ jj) * chisq / dof
            errors[free] = np.sqrt(np.abs(np.diag(cov)))
        except np.linalg.LinAlgError:
            errors[free] = np.inf
    return r.status > 0 and np.all(np.isfinite(p)), p, chisq, chisq / dof, errors, determined


def numbers(values):
    return " ".join("%.17g" % v for v in values)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fit_reference.py <qm_fit_estimates program>")
    rng = np.random.default_rng(20261217)
    traces = []
    for (name, m, lo, hi, n, truth, noise, drift) in CASES:
        x = np.linspace(lo, hi, n)
        y = MODELS[m](x, np.array(truth, dtype=float)) + rng.normal(0.0, noise, n)
        y = y + drift * (x - lo) / (hi - lo)
        traces.append((name, m, x, y, truth))
    for (name, m, lo, hi, n, truth, noise, drift) in EXTRA_CASES:
        x = np.linspace(lo, hi, n)
        y = MODELS[m](x, np.array(truth, dtype=float)) + rng.normal(0.0, noise, n)
        traces.append((name, m, x, y, truth))
    traces += [t for t in survey_traces() if t[0] in SURVEY_CASES]
    request = "".join("%d %d\n%s\n%s\n" % (m, len(x), numbers(x), numbers(y))
                      for (_, m, x, y, _) in traces)
    answer = subprocess.run([sys.argv[1]], input=request, capture_output=True, text=True,
                            check=True).stdout.split("\n")
    print("# Reference fits of the curve fitting dialog's tests: made by fit_reference.py")
    print("# (Levenberg-Marquardt of MINPACK from the dialog's own Estimate). Do not edit.")
    for (name, m, x, y, truth), line in zip(traces, answer):
        start = [float(v) for v in line.split()]
        count = len(start)
        ok, p, chisq, redvar, errors, determined = fit(MODELS[m], x, y, start, list(range(count)))
        print("case %s %d %d" % (name, m, len(x)))
        print("truth", numbers(truth))
        print("x", numbers(x))
        print("y", numbers(y))
        print("start", numbers(start))
        print("status", "converged" if ok else "failed")
        print("determined", "yes" if determined else "no")
        print("chisq", "%.17g" % chisq)
        print("redvar", "%.17g" % redvar)
        print("params", numbers(p))
        print("errors", numbers(errors))
        if ok:
            for j in range(count):
                free = [i for i in range(count) if i != j]
                lok, lp, _, lredvar, lerrors, ldet = fit(MODELS[m], x, y, p, free)
                status = "failed" if not lok else "converged" if ldet else "undetermined"
                print("lock %d %s %.17g %s" % (j, status, lredvar, numbers(lerrors)))
        print("end")


if __name__ == "__main__":
    main()
