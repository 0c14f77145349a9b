#!/usr/bin/env python3
"""An SVG chart from a regexp_bench JSON file (--benchmark_out=FILE
--benchmark_out_format=json): for every match workload of the full-size
subjects, one bar per engine, in ns per subject character (per call for the
log lines) on a logarithmic axis. Medians are used when the run had
repetitions. Written by hand, so nothing beyond Python's standard library
is needed.

    python3 bench/chart.py run.json > bench.svg
"""
import math
import sys

from report import ENGINES, load, per_unit

COLOURS = {
    "regexp": "#d62728", "regexp_foldonce": "#ff9896", "re2": "#1f77b4", "re2_nfa": "#aec7e8",
    "pcre2": "#2ca02c", "pcre2_jit": "#98df8a", "icu": "#17becf", "boost": "#9467bd",
    "std_regex": "#8c564b",
}
BAR = 7           # bar height
GAP = 10          # space between workloads
LEFT = 210        # room for the workload names
PLOT = 560        # width of the plot area
LEGEND_ROW = 5    # legend entries per row
TOP = 42 + 14 * ((len(ENGINES) + LEGEND_ROW - 1) // LEGEND_ROW)  # title and legend


def workloads(runs):
    names = []
    for name in runs:
        if name.startswith("match/"):
            w = name.split("/", 2)[2]
            if w not in names and not w.endswith("_256K"):
                names.append(w)
    return names


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    runs = load(sys.argv[1])
    names = workloads(runs)
    values = [per_unit(b) for b in runs.values() if b["run_name"].startswith("match/")]
    values = [v for v in values if v]
    lo = math.floor(math.log10(min(values)))
    hi = math.ceil(math.log10(max(values)))

    def x(v):
        return LEFT + PLOT * (math.log10(v) - lo) / (hi - lo)

    group = BAR * len(ENGINES) + GAP
    height = TOP + group * len(names) + 40
    width = LEFT + PLOT + 20
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{LEFT}" y="16" font-size="13" font-weight="bold">'
           'Matching time per subject character (w8: per call), ns, log scale</text>']
    for i, e in enumerate(ENGINES):  # legend
        lx = LEFT + (i % LEGEND_ROW) * 110
        ly = 26 + 14 * (i // LEGEND_ROW)
        out.append(f'<rect x="{lx}" y="{ly}" width="10" height="10" fill="{COLOURS[e]}"/>')
        out.append(f'<text x="{lx + 13}" y="{ly + 9}">{e}</text>')
    bottom = TOP + group * len(names)
    for d in range(lo, hi + 1):  # decades
        gx = x(10 ** d)
        out.append(f'<line x1="{gx:.1f}" y1="{TOP - 4}" x2="{gx:.1f}" y2="{bottom}" '
                   'stroke="#ccc"/>')
        label = f"{10 ** d:g}" if -3 <= d <= 5 else f"1e{d}"
        out.append(f'<text x="{gx:.1f}" y="{bottom + 14}" text-anchor="middle">{label}</text>')
    for j, w in enumerate(names):
        y0 = TOP + j * group
        out.append(f'<text x="{LEFT - 6}" y="{y0 + group / 2:.1f}" text-anchor="end">'
                   f'{esc(w)}</text>')
        for i, e in enumerate(ENGINES):
            b = runs.get(f"match/{e}/{w}")
            v = per_unit(b) if b else None
            if not v:
                continue
            y = y0 + i * BAR
            out.append(f'<rect x="{LEFT}" y="{y}" width="{x(v) - LEFT:.1f}" height="{BAR - 1}" '
                       f'fill="{COLOURS[e]}"><title>{e} {esc(w)}: {v:.3g} ns</title></rect>')
    out.append(f'<line x1="{LEFT}" y1="{TOP - 4}" x2="{LEFT}" y2="{bottom}" stroke="black"/>')
    out.append("</svg>")
    print("\n".join(out))


if __name__ == "__main__":
    main()
