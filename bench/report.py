#!/usr/bin/env python3
"""Turns the raw benchmark records into figures (bench/run-bench runs it).

Reads <work>/host.json (bench_pack) and <work>/runs.jsonl (bench_run, one line
per run), computes every figure as a ratio of runs made side by side (median,
min and max over the rounds, the ratio taken round by round), prints the
tables, and writes <work>/results.json, <work>/results.md and
<work>/phases.svg (the phase split, launcher beside floor, per tree).
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys

TREES = ["1k", "10k", "360m", "tiny"]
TREE_LABELS = {
    "1k": "1,000 files, 90 MiB",
    "10k": "10,000 files, 90 MiB",
    "360m": "1,000 files, 360 MiB",
    "tiny": "one DLL",
}
SPANS = ["decoding", "directories", "file_creation", "writing", "closing"]
PHASES = ["process_start", "preparation"] + SPANS + ["record_loop_rest", "child_start", "child_run", "deletion",
                                                    "exit"]
PHASE_LABELS = {
    "process_start": "process start",
    "preparation": "preparation",
    "decoding": "decoding",
    "directories": "directory creation",
    "file_creation": "file creation",
    "writing": "writing",
    "closing": "closing",
    "record_loop_rest": "record loop, rest",
    "child_start": "child start",
    "child_run": "child's run",
    "deletion": "deletion",
    "exit": "exit",
}
COLOURS = ["#4e79a7", "#a0cbe8", "#f28e2b", "#ffbe7d", "#59a14f", "#8cd17d", "#b6992d", "#bab0ac", "#e15759",
           "#ff9d9a", "#79706e", "#d37295"]


def parse_report(line):
    """One phase report line: role and its numbers."""
    words = line.split()
    values = {}
    for word in words[1:]:
        key, _, value = word.partition("=")
        values[key] = float(value)
    return words[0], values


def phases_of(run):
    """Phase durations in ms of one run with phase reports, else None."""
    reports = dict(parse_report(line) for line in run["reports"])
    if "extracting" not in reports:
        return None
    e = reports["extracting"]
    n = reports.get("nested", {})
    tick = 1000.0 / run["qpc_frequency"]
    p = {}
    p["process_start"] = (e["entry"] - run["t0"]) * tick
    p["preparation"] = (e["loop_start"] - e["entry"]) * tick
    for span in SPANS:
        p[span] = e[span + "_ms"]
    loop = (e["loop_end"] - e["loop_start"]) * tick
    p["record_loop_rest"] = loop - sum(p[s] for s in SPANS)
    p["child_start"] = (n["entry"] - e["child_create"]) * tick
    p["child_run"] = (e["child_ended"] - n["entry"]) * tick
    p["deletion"] = (e["deletion_end"] - e["deletion_start"]) * tick
    p["exit"] = (run["t1"] - e["deletion_end"]) * tick
    # What lies between the marks (the wait's return, handle closing).
    p["total"] = total_ms(run)
    p["other"] = p["total"] - sum(p[k] for k in PHASES)
    p["extraction"] = loop
    p["nested_to_run_code"] = (n["run_code"] - n["entry"]) * tick
    p["nested_start"] = (n["run_code"] - e["child_create"]) * tick
    p["directory_calls"] = e.get("directory_calls")
    p["deletion_rounds"] = e.get("deletion_rounds")
    return p


def total_ms(run):
    return (run["t1"] - run["t0"]) * 1000.0 / run["qpc_frequency"]


def stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def rounds(runs, group):
    """{round: {variant: run}} of the timed rounds of a group."""
    out = {}
    for run in runs:
        if run["group"] == group and run["round"] >= 0 and not run["sampled"]:
            out.setdefault(run["round"], {})[run["variant"]] = run
    return out


def paired(runs, group, a, b, value):
    """Ratio value(a) / value(b) round by round, and each side's values."""
    ratios, left, right = [], [], []
    for pair in rounds(runs, group).values():
        if a in pair and b in pair:
            x, y = value(pair[a]), value(pair[b])
            if x is None or y is None:
                continue
            left.append(x)
            right.append(y)
            if y > 0:
                ratios.append(x / y)
    return {"ratio": stats(ratios), a: stats(left), b: stats(right)}


def phase_value(name):
    def value(run):
        p = phases_of(run)
        return None if p is None else p[name]
    return value


def sampled(runs, group, variant, key):
    return max((run[key] for run in runs
                if run["group"] == group and run["variant"] == variant and run["sampled"]), default=None)


def nested_memory(runs, group, variant):
    best = None
    for run in runs:
        if run["group"] == group and run["variant"] == variant and "nested_memory" in run:
            ws, pf = (int(x) for x in run["nested_memory"].split())
            best = (max(ws, best[0]), max(pf, best[1])) if best else (ws, pf)
    return best


def machine(loads):
    info = {"system": platform.platform()}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    info["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    info["processors"] = os.cpu_count()
    try:
        with open("/proc/meminfo") as f:
            info["memory_gib"] = round(int(f.readline().split()[1]) / 1024 / 1024, 1)
    except OSError:
        pass
    try:
        info["wine"] = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        pass
    info["load"] = loads
    return info


def fmt(s, digits=2, suffix=""):
    if s is None:
        return "n/a"
    return f"{s['median']:.{digits}f}{suffix} ({s['min']:.{digits}f}–{s['max']:.{digits}f})"


def ms(s):
    return fmt(s, 1)


def verdict(s, limit, at_most=True):
    if s is None:
        return "n/a"
    ok = s["median"] <= limit if at_most else s["median"] >= limit
    return "met" if ok else "missed"


def compute(host, runs):
    fig = {}
    # 1. End to end.
    fig["end_to_end"] = {t: paired(runs, t, "launcher", "floor", total_ms) for t in TREES}
    fig["timing_build_cost"] = {t: paired(runs, t, "timed", "launcher", total_ms) for t in TREES}
    # Against a reference launcher (an earlier build's, when run-bench had one).
    fig["has_reference"] = any(run["variant"] == "reference" for run in runs)
    fig["against_reference"] = {t: paired(runs, t, "launcher", "reference", total_ms) for t in TREES}
    fig["reference_to_floor"] = {t: paired(runs, t, "reference", "floor", total_ms) for t in TREES}
    # 2. Phase split: the timing build against the floor, phase by phase.
    fig["phases"] = {}
    for t in TREES:
        fig["phases"][t] = {k: paired(runs, t, "timed", "floor", phase_value(k))
                            for k in PHASES + ["other", "total", "extraction", "directory_calls",
                                               "deletion_rounds"]}
    # 3. Decoding.
    payloads = {p["name"]: p for p in host["payloads"]}
    fig["decoding"] = {}
    for t in TREES:
        speed = paired(runs, t, "floor", "timed", phase_value("decoding"))  # floor time / launcher time
        fig["decoding"][t] = {"relative_speed": speed["ratio"], "launcher_ms": speed["timed"],
                              "floor_ms": speed["floor"],
                              "host_zstd_d_ms": payloads[t]["host_zstd_decode_seconds"] * 1000.0}
    # 4. The nested instance's start.
    fig["nested_start"] = paired(runs, "nested-start", "1k", "tiny", phase_value("nested_start"))
    fig["nested_start_parts"] = {
        k: paired(runs, "nested-start", "1k", "tiny", phase_value(k))
        for k in ["child_start", "nested_to_run_code"]}
    fig["unpack_window"] = paired(runs, "unpack-window", "window", "no-window", total_ms)
    fig["floor_child_start"] = paired(runs, "tiny", "floor", "timed", phase_value("nested_start"))
    # 5. Memory.
    mem = {}
    for t in ["1k", "10k", "tiny"]:
        window = payloads[t]["window_bytes"]
        mem[t] = {
            "launcher_peak_pagefile": sampled(runs, t, "launcher", "peak_pagefile"),
            "launcher_peak_working_set": sampled(runs, t, "launcher", "peak_working_set"),
            "floor_peak_pagefile": sampled(runs, t, "floor", "peak_pagefile"),
            "floor_peak_working_set": sampled(runs, t, "floor", "peak_working_set"),
            "reference_peak_pagefile": sampled(runs, t, "reference", "peak_pagefile"),
            "reference_peak_working_set": sampled(runs, t, "reference", "peak_working_set"),
            "frame_window": window,
            "allowance": window + 131072,
            "nested": nested_memory(runs, t, "launcher"),
        }
    fig["memory"] = mem
    # 6. Packing.
    packing = {}
    for level in sorted({r["level"] for r in host["packing"]}, reverse=True):
        rs = [r for r in host["packing"] if r["level"] == level]
        packing[level] = {
            "time_ratio": stats([r["pack_seconds"] / r["zstd_seconds"] for r in rs]),
            "size_ratio": stats([r["pack_frame_bytes"] / r["zstd_bytes"] for r in rs]),
            "exe_size_ratio": stats([r["pack_exe_bytes"] / r["zstd_bytes"] for r in rs]),
            "pack_seconds": stats([r["pack_seconds"] for r in rs]),
            "zstd_seconds": stats([r["zstd_seconds"] for r in rs]),
            "pack_peak_rss_mib": max(r["pack_peak_rss_kib"] for r in rs) / 1024,
            "zstd_peak_rss_mib": max(r["zstd_peak_rss_kib"] for r in rs) / 1024,
            "pack_frame_bytes": rs[0]["pack_frame_bytes"],
            "zstd_bytes": rs[0]["zstd_bytes"],
        }
    fig["packing"] = packing
    # 7. Growth: medians of one tree over another's (different groups, so not paired).
    growth = {}
    for big, small in [("10k", "1k"), ("360m", "1k")]:
        growth[f"{big}/{small}"] = {}
        for variant in ["timed", "floor"]:
            row = {}
            for k in PHASES + ["total"]:
                a = fig["phases"][big][k][variant]
                b = fig["phases"][small][k][variant]
                row[k] = a["median"] / b["median"] if a and b and b["median"] > 0 else None
            growth[f"{big}/{small}"][variant] = row
    fig["growth"] = growth
    # Clean-up: the direct deletion against SHFileOperationW on the same trees.
    fig["deletion"] = {t: paired(runs, f"deletion-{t}", "direct", "shell", phase_value("deletion"))
                       for t in ["1k", "10k"]}
    # The deletion through checked handles against the deletion by name it replaced.
    fig["deletion_check"] = {t: paired(runs, f"deletion-check-{t}", "handle", "by-name", phase_value("deletion"))
                             for t in ["1k", "10k"]}
    fig["payloads"] = payloads
    fig["cache"] = cache_figures(runs)
    fig["exe_main"] = exe_main_figures(runs)
    return fig


def exe_main_figures(runs):
    """An executable as the main program: default-mode starts against the same
    payload with the main DLL, and cache later starts against the cached
    program run directly."""
    return {"default": {t: paired(runs, f"exe-main-{t}", "exe", "dll", total_ms) for t in ["tiny", "1k", "10k"]},
            "cache_later": {t: paired(runs, f"exe-cache-later-{t}", "later", "installed", total_ms)
                            for t in ["1k", "10k"]}}


def exe_main_markdown(ef):
    out = []
    w = out.append
    w("## 9. An executable as the main program\n")
    w("A default-mode start of a payload whose main program is an executable (`bench_program.exe`, which "
      "returns at once) against the same payload with the main DLL (`bench_main.dll`; target ≤ 1.0: one "
      "process fewer), and a cache later start against the cached program run directly (target ≤ 1.3).\n")
    w("| payload | executable ms | DLL ms | executable / DLL | target |")
    w("|---|---|---|---|---|")
    for t, f in ef["default"].items():
        label = "the main program alone" if t == "tiny" else TREE_LABELS[t]
        w(f"| {label} | {ms(f['exe'])} | {ms(f['dll'])} | {fmt(f['ratio'])} | {verdict(f['ratio'], 1.0)} |")
    w("")
    w("| tree | later ms | installed ms | later / installed | target |")
    w("|---|---|---|---|---|")
    for t, f in ef["cache_later"].items():
        w(f"| {TREE_LABELS[t]} | {ms(f['later'])} | {ms(f['installed'])} | {fmt(f['ratio'])} | "
          f"{verdict(f['ratio'], 1.3)} |")
    w("")
    return "\n".join(out)


def cached_phases_of(run):
    """Phase durations in ms of a timed later start (one process), else None."""
    reports = dict(parse_report(line) for line in run["reports"])
    n = reports.get("nested", {})
    if "check_start" not in n or "run_code" not in n:
        return None
    tick = 1000.0 / run["qpc_frequency"]
    return {"process_start": (n["entry"] - run["t0"]) * tick,
            "entry_to_check": (n["check_start"] - n["entry"]) * tick,
            "manifest_and_mark": (n["listing_start"] - n["check_start"]) * tick,
            "check": (n["check_end"] - n["listing_start"]) * tick,
            "to_run_code": (n["run_code"] - n["check_end"]) * tick,
            "run_code_to_exit": (run["t1"] - n["run_code"]) * tick,
            "total": total_ms(run)}


CACHED_PHASES = [("process_start", "process start"), ("entry_to_check", "entry → check"),
                 ("manifest_and_mark", "manifest and run mark"), ("check", "check (listing, stamp)"),
                 ("to_run_code", "old versions, main DLL load → `run_code`"),
                 ("run_code_to_exit", "`run_code` → exit"), ("total", "total")]


def round_differences(runs, group, a, b):
    """Stats of variant a's total less variant b's, ms, round by round."""
    return stats([total_ms(pair[a]) - total_ms(pair[b]) for pair in rounds(runs, group).values()
                  if a in pair and b in pair])


def cache_figures(runs):
    """Cache mode: later and first starts, each paired with its references."""
    fig = {}
    for t in ["tiny", "1k", "10k"]:
        later, first = f"cache-later-{t}", f"cache-first-{t}"
        fig[t] = {"later_installed": paired(runs, later, "later", "installed", total_ms),
                  "later_default": paired(runs, later, "later", "default", total_ms),
                  "first_default": paired(runs, first, "first", "default", total_ms)}
        # What the check adds to a later start (later less installed), what
        # the check's floor is (the installed copy's start after listing its
        # every directory once, less the installed copy's), and what a later
        # start adds beyond that floor (target: 5 ms); round by round.
        fig[t]["check_ms"] = round_differences(runs, later, "later", "installed")
        fig[t]["floor_check_ms"] = round_differences(runs, f"cache-floor-{t}", "later", "installed")
        fig[t]["check_floor_ms"] = round_differences(runs, f"cache-floor-{t}", "listed", "installed")
        fig[t]["beyond_floor_ms"] = round_differences(runs, f"cache-floor-{t}", "later", "listed")
        fig[t]["later_reference"] = paired(runs, later, "later", "reference", total_ms)
        fig[t]["reference_installed"] = paired(runs, later, "reference", "installed", total_ms)
        timed = [cached_phases_of(pair["timed"]) for pair in rounds(runs, later).values() if "timed" in pair]
        timed = [p for p in timed if p is not None]
        fig[t]["phases"] = {k: stats([p[k] for p in timed]) for k, _ in CACHED_PHASES} if timed else None
    return fig


def cache_markdown(cf):
    out = []
    w = out.append
    w("## 8. Cache mode (`--cache`): later and first starts\n")
    w("A later start (the cache made by the warm-up run) against the main DLL loaded from an installed copy of "
      "the tree by a plain program that calls `run_code` (`installed.exe`, the floor of a cached start; "
      "target ≤ 1.3) and against a default-mode start; a first start (a cache made in the run's fresh TEMP) "
      "against a default-mode start (target ≤ 1.1).\n")
    w("| tree | later ms | installed ms | later / installed | target | default ms | later / default |")
    w("|---|---|---|---|---|---|---|")
    for t, f in cf.items():
        li, ld = f["later_installed"], f["later_default"]
        w(f"| {TREE_LABELS[t]} | {ms(li['later'])} | {ms(li['installed'])} | {fmt(li['ratio'])} | "
          f"{verdict(li['ratio'], 1.3)} | {ms(ld['default'])} | {fmt(ld['ratio'], 3)} |")
    w("")
    w("| tree | first ms | default ms | first / default | target |")
    w("|---|---|---|---|---|")
    for t, f in cf.items():
        fd = f["first_default"]
        w(f"| {TREE_LABELS[t]} | {ms(fd['first'])} | {ms(fd['default'])} | {fmt(fd['ratio'])} | "
          f"{verdict(fd['ratio'], 1.1)} |")
    w("")
    if any(f["later_reference"]["ratio"] for f in cf.values()):
        w("Against the reference launcher's cache build of the same tree (its own cache beside it):\n")
        w("| tree | later ms | reference ms | later / reference | reference / installed |")
        w("|---|---|---|---|---|")
        for t, f in cf.items():
            lr, ri = f["later_reference"], f["reference_installed"]
            w(f"| {TREE_LABELS[t]} | {ms(lr['later'])} | {ms(lr['reference'])} | {fmt(lr['ratio'], 3)} | "
              f"{fmt(ri['ratio'])} |")
        w("")
    if any(f["phases"] for f in cf.values()):
        w("Where a later start goes (the timing build, medians in ms, each phase's own median):\n")
        w("| phase | " + " | ".join(TREE_LABELS[t] for t in cf) + " |")
        w("|---|" + "---|" * len(cf))
        for k, label in CACHED_PHASES:
            w(f"| {label} | " + " | ".join(ms(f["phases"][k]) if f["phases"] else "" for f in cf.values()) + " |")
        w("")
    if any(f["beyond_floor_ms"] for f in cf.values()):
        w("What a later start adds beyond the check's floor (groups `cache-floor-*`: the later start, the "
          "installed copy, and `installed.exe --list`, which first opens and lists each directory of the copy "
          "once on four threads, as any check that opens every directory must; round by round, ms; target for "
          "the trees ≤ 5, for the one DLL the ratio above):\n")
        w("| payload | check's floor (listed less installed) | later less installed | later less listed | target |")
        w("|---|---|---|---|---|")
        for t, f in cf.items():
            b = f["beyond_floor_ms"]
            w(f"| {TREE_LABELS[t]} | {ms(f['check_floor_ms'])} | {ms(f['floor_check_ms'])} | {ms(b)} | "
              f"{'' if t == 'tiny' else verdict(b, 5)} |")
        w("")
    a, b = cf["1k"]["check_ms"], cf["10k"]["check_ms"]
    if a and b:
        w(f"The check as the tree grows (later start less installed, median): {a['median']:.1f} ms for 1,000 "
          f"files, {b['median']:.1f} ms for 10,000 files.\n")
    return "\n".join(out)


host_windows = []


def window_markdown(windows):
    """The decoding window's table: each cap against the 8 MiB one, per tree."""
    if not windows:
        return ""
    out = []
    w = out.append
    w("## 9. The decoding window (`--window`)\n")
    w("Each tree packed at the default level with the window capped at 1, 2, 4 and 8 MiB: the frame's size, "
      "the host decoding time (as the launcher decodes: into a 128 KiB buffer; median of five) and the "
      "decoder's memory (its context with the window), each against the 8 MiB frame's.\n")
    w("| tree | window MiB | frame bytes | size / 8 MiB | decode ms | time / 8 MiB | decoder MiB |")
    w("|---|---|---|---|---|---|---|")
    labels = dict(TREE_LABELS, binaries="real DLLs (Wine's, first 96 MiB by name)")
    for tree in ["1k", "10k", "360m", "binaries"]:
        rows = {r["window_mib"]: r for r in windows if r["tree"] == tree}
        base = rows.get(8)
        for mib in sorted(rows):
            r = rows[mib]
            size = r["frame_bytes"] / base["frame_bytes"] if base else None
            time = r["decode_seconds"] / base["decode_seconds"] if base and base["decode_seconds"] > 0 else None
            w(f"| {labels[tree]} | {mib} | {r['frame_bytes']:,} | {'' if size is None else f'{size:.4f}'} | "
              f"{r['decode_seconds'] * 1000:.0f} | {'' if time is None else f'{time:.3f}'} | "
              f"{r['decoder_bytes'] / 1048576:.2f} |")
    w("")
    return "\n".join(out)


def markdown(fig, info, pairs):
    out = []
    w = out.append
    w("## Machine\n")
    w(f"- {info.get('cpu', '?')}, {info.get('processors')} processors, {info.get('memory_gib', '?')} GiB; "
      f"{info.get('system')}; {info.get('wine', '?')}")
    w("- Load average (1, 5, 15 min): " + "; ".join(info["load"]))
    w(f"- {pairs} rounds after a warm-up; each ratio is taken round by round; median (min–max).\n")

    w("## 1. End to end: packed launcher against the floor (target ≤ 1.05)\n")
    w("| payload | launcher ms | floor ms | ratio | target |")
    w("|---|---|---|---|---|")
    for t in TREES:
        f = fig["end_to_end"][t]
        w(f"| {TREE_LABELS[t]} | {ms(f['launcher'])} | {ms(f['floor'])} | {fmt(f['ratio'])} | "
          f"{verdict(f['ratio'], 1.05)} |")
    w("")
    w("Cost of the timing build (timing build / shipped launcher, end to end): " +
      ", ".join(f"{t} {fmt(fig['timing_build_cost'][t]['ratio'], 3)}" for t in TREES) + "\n")

    if fig["has_reference"]:
        w("## 1a. Against the reference launcher (the earlier build packed with the same payloads)\n")
        w("Targets: 1,000 and 10,000 files at most 0.85 of the floor end to end; one DLL at most 1.02 of the "
          "reference; peak pagefile at most 2 MiB over the reference's.\n")
        w("| payload | launcher / floor | reference / floor | launcher / reference | target |")
        w("|---|---|---|---|---|")
        for t in TREES:
            f, r, a = fig["end_to_end"][t], fig["reference_to_floor"][t], fig["against_reference"][t]
            target = {"1k": ("≤ 0.85 of the floor", verdict(f["ratio"], 0.85)),
                      "10k": ("≤ 0.85 of the floor", verdict(f["ratio"], 0.85)),
                      "tiny": ("≤ 1.02 of the reference", verdict(a["ratio"], 1.02))}.get(t, ("", ""))
            w(f"| {TREE_LABELS[t]} | {fmt(f['ratio'])} | {fmt(r['ratio'])} | {fmt(a['ratio'])} | "
              f"{target[0]} {target[1]} |")
        w("")
        w("| payload | launcher peak pagefile MiB | reference peak pagefile MiB | difference MiB (target ≤ 2) | "
          "peak working set MiB (launcher / reference) |")
        w("|---|---|---|---|---|")
        for t, m in fig["memory"].items():
            mib = lambda b: "n/a" if b is None else f"{b / 1048576:.1f}"
            diff = None
            if m["launcher_peak_pagefile"] is not None and m["reference_peak_pagefile"] is not None:
                diff = m["launcher_peak_pagefile"] - m["reference_peak_pagefile"]
            ok = "n/a" if diff is None else ("met" if diff <= 2 * 1048576 else "missed")
            w(f"| {TREE_LABELS[t]} | {mib(m['launcher_peak_pagefile'])} | {mib(m['reference_peak_pagefile'])} | "
              f"{mib(diff)} ({ok}) | {mib(m['launcher_peak_working_set'])} / "
              f"{mib(m['reference_peak_working_set'])} |")
        w("")

    w("## 2. Phase split: launcher (timing build) against the floor, ms\n")
    w("![phase split](phases.svg)\n")
    for t in TREES:
        w(f"**{TREE_LABELS[t]}**\n")
        w("| phase | launcher ms | floor ms | ratio |")
        w("|---|---|---|---|")
        for k in PHASES + ["other", "extraction", "total"]:
            f = fig["phases"][t][k]
            label = {**PHASE_LABELS, "other": "between marks", "extraction": "(record loop as a whole)",
                     "total": "(total)"}[k]
            w(f"| {label} | {ms(f['timed'])} | {ms(f['floor'])} | {fmt(f['ratio'])} |")
        for k, label in [("directory_calls", "CreateDirectoryW calls (count)"),
                         ("deletion_rounds", "deletion calls (count)")]:
            f = fig["phases"][t][k]
            w(f"| {label} | {fmt(f['timed'], 0)} | {fmt(f['floor'], 0)} | {fmt(f['ratio'])} |")
        w("")

    w("## 3. Decoding (floor's time / launcher's time: the launcher's relative speed; target ≥ 0.95)\n")
    w("| payload | launcher ms | floor ms | relative speed | target | host `zstd -d` ms (information) |")
    w("|---|---|---|---|---|---|")
    for t in TREES:
        f = fig["decoding"][t]
        w(f"| {TREE_LABELS[t]} | {ms(f['launcher_ms'])} | {ms(f['floor_ms'])} | {fmt(f['relative_speed'])} | "
          f"{verdict(f['relative_speed'], 0.95, at_most=False)} | {f['host_zstd_d_ms']:.1f} |")
    w("")

    w("## 4. The nested instance's start: process creation to `run_code` (target ≤ 1.05)\n")
    f = fig["nested_start"]
    w("| | 90 MiB payload ms | one-DLL payload ms | ratio | target |")
    w("|---|---|---|---|---|")
    w(f"| creation to `run_code` | {ms(f['1k'])} | {ms(f['tiny'])} | {fmt(f['ratio'])} | "
      f"{verdict(f['ratio'], 1.05)} |")
    for k, label in [("child_start", "creation to entry"), ("nested_to_run_code", "entry to `run_code`")]:
        g = fig["nested_start_parts"][k]
        w(f"| {label} | {ms(g['1k'])} | {ms(g['tiny'])} | {fmt(g['ratio'])} | |")
    g = fig["floor_child_start"]
    w(f"\nThe floor's child (a {fig['payloads']['tiny']['exe_bytes'] // 1024} KiB-class program doing nothing), "
      f"creation to entry: {ms(g['floor'])} ms, against the one-DLL launcher's {ms(g['timed'])} ms "
      f"(ratio floor/launcher {fmt(g['ratio'])}).\n")
    g = fig["unpack_window"]
    w(f"The one-DLL launcher's whole run with the window while unpacking (which a quick start never "
      f"shows) against the same build packed with `--no-progress-window`: {ms(g['window'])} against "
      f"{ms(g['no-window'])} ms, ratio {fmt(g['ratio'], 3)}.\n")

    w("## 5. Peak memory (sampled every millisecond over 3 runs)\n")
    w("| payload | extracting: peak pagefile MiB | frame window + 128 KiB MiB | excess MiB (target ≤ 1) | "
      "peak working set MiB | floor: pagefile / working set MiB | nested: working set / pagefile MiB |")
    w("|---|---|---|---|---|---|---|")
    for t, m in fig["memory"].items():
        mib = lambda b: "n/a" if b is None else f"{b / 1048576:.1f}"
        excess = None if m["launcher_peak_pagefile"] is None else m["launcher_peak_pagefile"] - m["allowance"]
        nested = m["nested"] or (None, None)
        w(f"| {TREE_LABELS[t]} | {mib(m['launcher_peak_pagefile'])} | {mib(m['allowance'])} | {mib(excess)} | "
          f"{mib(m['launcher_peak_working_set'])} | {mib(m['floor_peak_pagefile'])} / "
          f"{mib(m['floor_peak_working_set'])} | {mib(nested[0])} / {mib(nested[1])} |")
    n1, nt = fig["memory"]["1k"]["nested"], fig["memory"]["tiny"]["nested"]
    if n1 and nt:
        w(f"\nNested instance, 90 MiB payload against the one-DLL payload: working set {n1[0] / nt[0]:.3f}×, "
          f"pagefile {n1[1] / nt[1]:.3f}×.\n")

    w("## 6. voskar-pack against `zstd -T0` on the same record stream (1,000-file tree; targets: time ≤ 1.10, "
      "size ≤ 1.01)\n")
    w("| level | voskar-pack s | zstd -T0 s | time ratio | frame size ratio | executable / zstd size | "
      "peak RSS MiB (pack / zstd) |")
    w("|---|---|---|---|---|---|---|")
    for level, p in fig["packing"].items():
        w(f"| {level} | {fmt(p['pack_seconds'])} | {fmt(p['zstd_seconds'])} | {fmt(p['time_ratio'])} "
          f"({verdict(p['time_ratio'], 1.10)}) | {fmt(p['size_ratio'], 5)} ({verdict(p['size_ratio'], 1.01)}) | "
          f"{fmt(p['exe_size_ratio'], 4)} | {p['pack_peak_rss_mib']:.0f} / {p['zstd_peak_rss_mib']:.0f} |")
    w("")

    w("## 7. Growth (median of the larger tree's phase over the 1,000-file tree's, same variant)\n")
    w("| phase | 10k/1k launcher | 10k/1k floor | 360m/1k launcher | 360m/1k floor |")
    w("|---|---|---|---|---|")
    g = fig["growth"]
    for k in PHASES + ["total"]:
        cells = []
        for key in ["10k/1k", "360m/1k"]:
            for variant in ["timed", "floor"]:
                v = g[key][variant][k]
                cells.append("n/a" if v is None else f"{v:.2f}")
        w(f"| {PHASE_LABELS.get(k, '(total)')} | " + " | ".join(cells) + " |")
    w("")

    w("## Clean-up: direct deletion against SHFileOperationW (same trees, in the floor)\n")
    w("| tree | direct ms | SHFileOperationW ms | ratio direct / shell |")
    w("|---|---|---|---|")
    for t, f in fig["deletion"].items():
        w(f"| {TREE_LABELS[t]} | {ms(f['direct'])} | {ms(f['shell'])} | {fmt(f['ratio'])} |")
    w("")
    w(cache_markdown(fig["cache"]))
    w(exe_main_markdown(fig["exe_main"]))


    w(window_markdown(host_windows))

    w("## Clean-up: deletion through checked handles against deletion by name (same trees, in the floor)\n")
    w("| tree | checked handles ms | by name ms | ratio handles / by name |")
    w("|---|---|---|---|")
    for t, f in fig["deletion_check"].items():
        w(f"| {TREE_LABELS[t]} | {ms(f['handle'])} | {ms(f['by-name'])} | {fmt(f['ratio'])} |")
    w("")
    return "\n".join(out)


def svg(fig):
    """Horizontal stacked bars of the phase medians, launcher above floor; each
    tree on a scale of its own (its longer bar fills the width)."""
    left, width, bar, gap = 230, 620, 18, 6
    rows = []
    for t in TREES:
        pair = []
        for variant, label in [("timed", "launcher"), ("floor", "floor")]:
            parts = [(k, max(0.0, (fig["phases"][t][k][variant] or {"median": 0})["median"])) for k in PHASES]
            pair.append((f"{TREE_LABELS[t]}: {label}", parts))
        rows.append(pair)
    legend_rows = (len(PHASES) + 3) // 4
    height = 40 + len(rows) * (2 * (bar + gap) + 14) + 18 * legend_rows + 20
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 90}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="20" font-size="14">Where the time of one run goes: median ms per phase '
           '(each tree on its own scale)</text>']
    y = 36
    for pair in rows:
        longest = max(sum(v for _, v in parts) for _, parts in pair) or 1.0
        scale = width / longest
        for label, parts in pair:
            out.append(f'<text x="{left - 6}" y="{y + 13}" text-anchor="end">{label}</text>')
            x = left
            for k, v in parts:
                w = v * scale
                if w > 0:
                    colour = COLOURS[PHASES.index(k)]
                    out.append(f'<rect x="{x:.1f}" y="{y}" width="{w:.1f}" height="{bar}" fill="{colour}">'
                               f'<title>{PHASE_LABELS[k]}: {v:.1f} ms</title></rect>')
                x += w
            out.append(f'<text x="{x + 4:.1f}" y="{y + 13}">{sum(v for _, v in parts):.0f} ms</text>')
            y += bar + gap
        y += 14
    for i, k in enumerate(PHASES):
        cx = 10 + (i % 4) * 210
        cy = y + (i // 4) * 18
        out.append(f'<rect x="{cx}" y="{cy}" width="12" height="12" fill="{COLOURS[i]}"/>')
        out.append(f'<text x="{cx + 16}" y="{cy + 10}">{PHASE_LABELS[k]}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--load", action="append", default=[])
    parser.add_argument("--cache-only", action="store_true", help="print the cache section alone")
    args = parser.parse_args()
    if args.cache_only:
        with open(os.path.join(args.work, "runs.jsonl")) as f:
            print(cache_markdown(cache_figures([json.loads(line) for line in f if line.strip()])))
        return 0
    with open(os.path.join(args.work, "host.json")) as f:
        host = json.load(f)
    with open(os.path.join(args.work, "runs.jsonl")) as f:
        runs = [json.loads(line) for line in f if line.strip()]
    pairs = len({r["round"] for r in runs if r["round"] >= 0})
    fig = compute(host, runs)
    info = machine(args.load)
    global host_windows
    host_windows = host.get("windows", [])
    text = markdown(fig, info, pairs)
    with open(os.path.join(args.work, "results.md"), "w") as f:
        f.write("# Benchmark results\n\n" + text + "\n")
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump({"machine": info, "rounds": pairs, "figures": fig}, f, indent=1, default=str)
    with open(os.path.join(args.work, "phases.svg"), "w") as f:
        f.write(svg(fig))
    print(text)
    print(f"\nwritten: {args.work}/results.json, results.md, phases.svg")
    return 0


if __name__ == "__main__":
    sys.exit(main())
