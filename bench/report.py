#!/usr/bin/env python3
"""Tables from a regexp_bench JSON file (--benchmark_out=FILE
--benchmark_out_format=json): every match workload by engine in ns per
character (per call for the log lines), the compile times, this library's
compile sweep, the ratio of this library to each peer (and, on the Ignore
Case workloads, of this library with RE_OPT_FOLD_ONCE), and each target met
or missed. Medians are used when the run had repetitions."""
import json
import sys

ENGINES = ["regexp", "regexp_foldonce", "re2", "re2_nfa", "pcre2", "pcre2_jit", "icu", "boost",
           "std_regex"]
PEERS = [e for e in ENGINES if not e.startswith("regexp")]
# The workloads of the round-five targets (at most twice RE2), with Ignore
# Case judged under RE_OPT_FOLD_ONCE; the per-call bounds are tighter, and
# the literal search, which reads two bytes a character where RE2 reads one,
# has 2.5 on each of its rows.
ROUND5_BOUNDS = {"w1_literal_absent": 2.5, "w1_literal_late": 2.5, "w1_literal_absent_256K": 2.5,
                 "w8_log_lines_contiguous": 0.8, "w8_icase_log_lines_contiguous": 1.2}


def load(path):
    runs = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        runs[b["run_name"]] = b
    return runs


def per_unit(b):
    for key in ("ns_per_char", "ns_per_call"):
        if key in b:
            return b[key] * 1e9
    return None


def fmt(v):
    if v is None:
        return "-"
    if v >= 100:
        return f"{v:,.0f}"
    if v >= 10:
        return f"{v:.1f}"
    if v >= 1:
        return f"{v:.2f}"
    return f"{v:.3f}"


def table(runs, prefix, value):
    names = []
    for name in runs:
        if name.startswith(prefix):
            w = name.split("/", 2)[2]
            if w not in names:
                names.append(w)
    print("| workload | " + " | ".join(ENGINES) + " |")
    print("|---|" + "---:|" * len(ENGINES))
    for w in names:
        cells = []
        for e in ENGINES:
            b = runs.get(f"{prefix.split('/')[0]}/{e}/{w}")
            cells.append(fmt(value(b)) if b else "-")
        print(f"| {w} | " + " | ".join(cells) + " |")
    print()


def ratios(runs):
    print("| workload | " + " | ".join("regexp / " + e for e in PEERS) + " |")
    print("|---|" + "---:|" * len(PEERS))
    for name in runs:
        for ours in ("regexp", "regexp_foldonce"):
            if not name.startswith(f"match/{ours}/"):
                continue
            w = name.split("/", 2)[2]
            cells = []
            for e in PEERS:
                r = ratio(runs, w, e, ours=ours)
                cells.append(f"{r:.2f}" if r is not None else "-")
            label = w + (" (fold once)" if ours == "regexp_foldonce" else "")
            print(f"| {label} | " + " | ".join(cells) + " |")
    print()


def ratio(runs, w, peer, kind="match", ours="regexp"):
    a, b = runs.get(f"{kind}/{ours}/{w}"), runs.get(f"{kind}/{peer}/{w}")
    return a["cpu_time"] / b["cpu_time"] if a and b else None


def verdict(ok):
    return "met" if ok else "missed"


def targets(runs):
    print("| target | workload | ratio | met? |")
    print("|---|---|---:|---|")
    for w in ("w2_email", "w3_alt12", "w4_icase_literal", "w7_set_run"):
        for peer, limit, text in (("re2_nfa", 0.5, "<= 0.5 x re2_nfa"),
                                  ("pcre2", 1.0, "< pcre2"),
                                  ("std_regex", 0.1, "<= 0.1 x std_regex")):
            r = ratio(runs, w, peer)
            if r is not None:
                ok = r < limit if limit == 1.0 else r <= limit
                print(f"| {text} | {w} | {r:.2f} | {verdict(ok)} |")
    for w, subject in (("w1_literal_absent", "text_1MiB"), ("w1_literal_late", "text_holmes_1MiB")):
        a, b = runs.get(f"match/regexp/{w}"), runs.get(f"ref/find_unit/{subject}")
        if a and b:
            r = per_unit(a) / per_unit(b)
            print(f"| <= 3 x one-unit search | {w} | {r:.2f} | {verdict(r <= 3)} |")
    for family in ("w5_optional_a", "w6_nested_plus_x"):
        for w in [n.split("/", 2)[2] for n in runs if n.startswith("match/regexp/" + family)]:
            for peer in ("re2", "re2_nfa"):
                r = ratio(runs, w, peer)
                if r is not None:
                    print(f"| <= 2 x {peer} | {w} | {r:.2f} | {verdict(r <= 2)} |")
    for peer in ("re2", "re2_nfa"):
        r = ratio(runs, "w8_log_lines", peer)
        if r is not None:
            print(f"| <= {peer} per call | w8_log_lines | {r:.2f} | {verdict(r <= 1)} |")
    for name in runs:
        if name.startswith("compile/regexp/w9_"):
            w = name.split("/", 2)[2]
            r = ratio(runs, w, "re2", "compile")
            if r is not None:
                print(f"| <= re2 compile time | {w} | {r:.2f} | {verdict(r <= 1)} |")
    print()


def targets_round5(runs):
    """At most twice RE2 on every workload, Ignore Case under the bit."""
    print("| target | workload | ratio | met? |")
    print("|---|---|---:|---|")
    for name in runs:
        if not name.startswith("match/regexp/"):
            continue
        w = name.split("/", 2)[2]
        ours = "regexp_foldonce" if f"match/regexp_foldonce/{w}" in runs else "regexp"
        r = ratio(runs, w, "re2", ours=ours)
        if r is None:
            continue
        bound = ROUND5_BOUNDS.get(w, 2.0)
        who = "with the bit " if ours == "regexp_foldonce" else ""
        print(f"| {who}<= {bound:g} x re2 | {w} | {r:.2f} | {verdict(r <= bound)} |")
    print()


def main():
    runs = load(sys.argv[1])
    print("### Matching: ns per subject character (w8: ns per call)\n")
    table(runs, "match/", per_unit)
    print("### Ratio of this library's time to each peer's (below 1: faster)\n")
    ratios(runs)
    print("### Compiling: microseconds per pattern\n")
    table(runs, "compile/", lambda b: b["cpu_time"] if b else None)
    print("### This library's compile time by size\n")
    print("| pattern | nodes | us | ns per node |")
    print("|---|---:|---:|---:|")
    for name, b in runs.items():
        if name.startswith("compile/regexp/") or name.startswith("compile_sweep/"):
            if "nodes" in b:
                print(f"| `{name.split('/', 2)[2]}` | {b['nodes']:.0f} | {fmt(b['cpu_time'])} | "
                      f"{b['ns_per_node'] * 1e9:.0f} |")
    print()
    print("### Physical references: ns per code unit\n")
    print("| reference | subject | ns/char |")
    print("|---|---|---:|")
    for name, b in runs.items():
        if name.startswith("ref/"):
            _, ref, subject = name.split("/", 2)
            print(f"| {ref} | {subject} | {fmt(per_unit(b))} |")
    print()
    print("### Targets: this library's time over the peer's\n")
    targets(runs)
    print("### Targets of round five: at most twice RE2 (Ignore Case with RE_OPT_FOLD_ONCE)\n")
    targets_round5(runs)


if __name__ == "__main__":
    main()
