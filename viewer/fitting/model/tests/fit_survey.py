#!/usr/bin/python3
"""How the curve fitting dialog's fits end, model by model, beside a standard
Levenberg-Marquardt (scipy.optimize.least_squares, method "lm") from the same
start.

For every model of the catalogue it makes synthetic traces from the reference
cases' true parameters (fit_reference.py) with Gaussian noise of 0.1, 0.3 and
1, x from the case's start and from one more, three seeds, the exponentials a
second time on a drifting baseline; the dialog's Estimate and fit run
(qm_fit_estimates --fit) and the reference fit from that Estimate. Per model
it counts the fits that converged at the reference's minimum (chi-square to a
part in 1e6; "digits" when every shown digit, "%.7g", is the minimum's too,
the exponentials and peaks taken in one order; "deeper" when it found a lower minimum than the
reference's),
those that warned (or failed), and those said to be converged above it. Of
these last, "not-min" counts the ones the reference, started again from where
ours stopped, takes lower still: a stop short of a minimum. The others stand
at a minimum of their own (the two fits went down into different valleys).

    ninja -C build qm_fit_estimates
    /usr/bin/python3 viewer/fitting/model/tests/fit_survey.py \\
        build/viewer/fitting/model/qm_fit_estimates

FIT_SURVEY_VERBOSE=1 prints every fit, FIT_SURVEY_ONLY=<text> takes only the
traces whose name holds the text, FIT_SURVEY_MAX_ITERATIONS=<n> sets the
dialog's maximum iterations. It needs numpy and scipy; the tests never
run it.
"""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fit_reference import MODELS, fit, numbers, survey_traces  # noqa: E402

NAMES = ["Linear", "Single Exp", "Exp + Slope", "Double Exp", "Triple Exp", "Quadruple Exp",
         "Inverted Exp", "Stretched Exp", "Hyperbolic", "Second order", "Single Gaussian",
         "1 Gaussian", "2 Gaussians", "3 Gaussians", "pH titration", "Sigmoid",
         "Sigmoid 2", "Sigmoid + slope", "Double Sigmoid"]


def canonical(m, p):
    """The parameters in an order of their own: one minimum can be reached
    with the exponentials or the peaks in another order, and a Gaussian's
    width enters squared."""
    p = list(p)
    if 3 <= m <= 5:
        pairs = sorted(zip(p[1::2], p[2::2]), key=lambda pair: pair[1])
        return [p[0]] + [v for pair in pairs for v in pair]
    if m == 10:
        return [p[0], abs(p[1])] + p[2:]
    if 11 <= m <= 13:
        n = len(p) // 3
        peaks = sorted(zip(p[:n], [abs(w) for w in p[n:2 * n]], p[2 * n:3 * n]),
                       key=lambda peak: peak[2])
        return [a for a, _, _ in peaks] + [w for _, w, _ in peaks] + [c for _, _, c in peaks] + p[3 * n:]
    return p


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fit_survey.py <qm_fit_estimates program>")
    only = os.environ.get("FIT_SURVEY_ONLY", "")
    cases = [t[:4] for t in survey_traces() if only in t[0]]
    request = "".join("%d %d\n%s\n%s\n" % (m, len(x), numbers(x), numbers(y))
                      for (_, m, x, y) in cases)
    command = [sys.argv[1], "--fit"]
    if os.environ.get("FIT_SURVEY_MAX_ITERATIONS"):
        command.append(os.environ["FIT_SURVEY_MAX_ITERATIONS"])
    answer = subprocess.run(command, input=request, capture_output=True,
                            text=True, check=True).stdout.split("\n")
    counts = {}
    verbose = os.environ.get("FIT_SURVEY_VERBOSE")
    for k, (name, m, x, y) in enumerate(cases):
        start = [float(v) for v in answer[2 * k].split()]
        words = answer[2 * k + 1].split()
        end, iterations = words[0], int(words[1])
        ours = np.array([float(v) for v in words[2:]])
        ok, p, chisq, _, _, _ = fit(MODELS[m], x, y, start, list(range(len(start))))
        with np.errstate(all="ignore"):
            our_chi = float(np.sum((MODELS[m](x, ours) - y) ** 2))
        c = counts.setdefault(m, {"at": 0, "digits": 0, "deeper": 0, "warned": 0, "above": 0,
                                  "not-min": 0})
        if end != "converged":
            c["warned"] += 1
            kind = "warned"
        elif np.isfinite(our_chi) and our_chi <= chisq * (1 + 1e-6) + 1e-300:
            c["at"] += 1
            kind = "at"
            if our_chi < chisq * (1 - 1e-6):
                # A deeper valley than the reference's: no digits to compare.
                c["deeper"] += 1
                kind = "deeper"
            elif all("%.7g" % a == "%.7g" % b for a, b in
                     zip(canonical(m, ours), canonical(m, p))):
                c["digits"] += 1
                kind = "digits"
        else:
            c["above"] += 1
            kind = "ABOVE"
            # Does a standard fit from our end point go lower?
            _, _, lower, _, _, _ = fit(MODELS[m], x, y, ours, list(range(len(ours))))
            if not (lower >= our_chi * (1 - 1e-6)):
                c["not-min"] += 1
                kind = "NOT-MIN"
        if verbose:
            print("%-40s %-9s %-7s it %3d chi %.10g ref %.10g" %
                  (name, end, kind, iterations, our_chi, chisq))
    keys = ["at", "digits", "deeper", "warned", "above", "not-min"]
    print("%-16s %6s %6s %6s %6s %6s %7s" % ("model", "at-min", "digits", "deeper", "warned",
                                             "above", "not-min"))
    total = dict.fromkeys(keys, 0)
    for m in sorted(counts):
        c = counts[m]
        print("%-16s %6d %6d %6d %6d %6d %7d" % ((NAMES[m],) + tuple(c[key] for key in keys)))
        for key in keys:
            total[key] += c[key]
    print("%-16s %6d %6d %6d %6d %6d %7d" % (("all",) + tuple(total[key] for key in keys)))


if __name__ == "__main__":
    main()
