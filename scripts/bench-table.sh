#!/usr/bin/env bash
# Regenerates the table in docs/performance.md from the results that `make bench`
# (scripts/bench.sh) and scripts/measure-startup.sh left in <build>/bench-results/.
#
# usage: scripts/bench-table.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)

python3 - "$build_dir/bench-results" "$repo/docs/performance.md" <<'PY'
import glob, json, os, re, statistics, sys

results_dir, readme = sys.argv[1], sys.argv[2]
BEGIN, END = "<!-- performance-table:begin -->", "<!-- performance-table:end -->"

# name -> {"value": seconds-free number in its unit, "unit": ..}; the median when repeated.
figures, loads, cpu = {}, [], None
for path in sorted(glob.glob(os.path.join(results_dir, "bench_*.json"))):
    try:
        with open(path) as f:
            doc = json.load(f)
    except ValueError:
        print(f"skipping {path}: not complete JSON (an interrupted run?)", file=sys.stderr)
        continue
    ctx = doc.get("context", {})
    if ctx.get("load_avg"):
        loads.append(ctx["load_avg"][0])
    cpu = cpu or f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz"
    runs = {}
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs.setdefault(name, {})["median"] = b
        else:
            runs.setdefault(name, {}).setdefault("runs", []).append(b)
    for name, r in runs.items():
        if "median" not in r and not r.get("runs"):
            continue  # complexity fits (BigO, RMS) and other aggregates
        if "median" in r:
            b, count = r["median"], len(r.get("runs", []))
            value, cpu_value = b["real_time"], b["cpu_time"]
        else:
            b, count = r["runs"][0], len(r["runs"])
            value = statistics.median(x["real_time"] for x in r["runs"])
            cpu_value = statistics.median(x["cpu_time"] for x in r["runs"])
        # User counters (the stall and frame figures some benchmarks report beside their time).
        counters = {k: v for k, v in b.items() if k.endswith(("_ms", "_kb"))
                    and isinstance(v, (int, float))}
        figures[name] = {"value": value, "cpu": cpu_value, "unit": b.get("time_unit", "ns"),
                         "runs": count, "label": b.get("label", ""), "counters": counters}

def fmt(name):
    f = figures.get(name)
    if not f:
        return None
    unit = {"ns": "ns", "us": "µs", "ms": "ms", "s": "s"}[f["unit"]]
    number = lambda v: f"{v:.3g}" if v < 100 else f"{v:.0f}"
    if name.endswith("/manual_time"):
        # Timed by the benchmark itself (a frame, a connect); the thread's CPU time covers the
        # whole set-up around it and says nothing.
        return f"{number(f['value'])} {unit}"
    return f"{number(f['value'])} {unit} (CPU {number(f['cpu'])} {unit})"

rows = []
def row(figure, name, goal):
    value = fmt(name)
    if value:
        rows.append((figure, value, goal, f"`{name}`"))

row("profile of one link: vless reality", "BM_ProfileVlessReality", "under 20 µs")
row("profile of one link: vmess ws + tls", "BM_ProfileVmessWsTls", "under 20 µs")
row("ConfigLink parse + canonical form", "BM_ConfigLinkCanonical", "under 5 µs")
row("10,000 links mapped to servers (mix, a quarter of each kind)", "BM_MapSubscription/10000",
    "under 50 ms")
kinds = ["vless", "trojan", "shadowsocks", "vmess"]
for k, kind in enumerate(kinds):
    row(f"10,000 {kind} links mapped", f"BM_MapSubscriptionOfKind/kind:{k}",
        "under 35 ms; no kind over twice another")
row("subscription of 10,000 servers fetched, stored and listed", "BM_ImportSubscription/10000", "—")
def named(prefix):
    """The benchmark whose name starts with `prefix` (fixed iteration counts are part of it)."""
    return next((n for n in sorted(figures) if n == prefix or n.startswith(prefix + "/")), None)

def counter_row(figure, prefix, parts, goal):
    """A row made of a benchmark's counters: parts are (caption, counter, unit)."""
    name = named(prefix)
    if not name:
        return
    counters = figures[name]["counters"]
    texts = []
    for caption, key, unit in parts:
        if key in counters:
            v = counters[key] / 1024 if unit == "MiB" else counters[key]
            number = f"{v:.3g}" if v < 100 else f"{v:.0f}"
            texts.append(f"{caption} {number} {unit}".strip())
    if texts:
        rows.append((figure, ", ".join(texts), goal, f"`{name}`"))

stalls = [("import", "import_stall_ms", "ms"), ("pick", "pick_stall_ms", "ms"),
          ("rename", "rename_stall_ms", "ms")]
for size in ("10000", "100000"):
    counter_row(f"longest UI-thread stall, {int(size):,} servers", f"BM_CatalogStalls/{size}",
                stalls, "under 50 ms (10,000 servers); a pick a few ms at any size")
    counter_row(f"UI-thread CPU time of a server pick, {int(size):,} servers",
                f"BM_CatalogStalls/{size}", [("", "pick_ui_cpu_ms", "ms")], "a few ms")
    # The file is written on the preferences store's own thread; shown for scale.
    counter_row(f"server pick until its write has landed (off the UI thread), {int(size):,} servers",
                f"BM_CatalogStalls/{size}", [("", "pick_ms", "ms")], "—")
def timed_row(figure, prefix, goal):
    """A row of a benchmark's own time, found by the start of its name."""
    name = named(prefix)
    if name:
        row(figure, name, goal)

timed_row("chooser opened with 1,000 servers in 20 groups: tap to first frame",
          "BM_ChooserFirstFrame", "no frame over 50 ms")
counter_row("chooser with 1,000 servers: longest frame while scrolling", "BM_ChooserFirstFrame",
            [("", "scroll_longest_frame_ms", "ms")], "no frame over 50 ms")
timed_row("logs, 2,000 entries of 10,000 characters: level filter tap to frame (mean)",
          "BM_LogsFilterToggle", "no frame over 50 ms")
counter_row("logs, 2,000 entries: longest filter toggle", "BM_LogsFilterToggle",
            [("", "longest_toggle_ms", "ms")], "no frame over 50 ms")
counter_row("logs while entries stream in: resident memory, growth after the first 10,000",
            "BM_LogsStreamMemory", [("", "rss_kb", "MiB"), ("growth", "rss_growth_kb", "KiB"),
                                    ("longest frame", "longest_frame_ms", "ms")],
            "memory levels off")
known = {r[3].strip("`") for r in rows}
for name in sorted(figures):
    # Sizes below the 10,000 of the goals only show the growth; the figures above have them.
    if name not in known and not (re.search(r"/\d+$", name) and not name.endswith("/10000")):
        row(f"`{name}`", name, "—")

with open(readme) as f:
    text = f.read()
if BEGIN not in text or END not in text:
    raise SystemExit(f"{readme} has no {BEGIN} … {END} section")
old_section = text[text.index(BEGIN):text.index(END)]
STARTUP = "`scripts/measure-startup.sh`"

# Benchmark figures. Without fresh results (only the start-up was measured) the table keeps the
# benchmark rows and their note from the last run, so that it is never partly empty.
if figures:
    load_text = (f"load average {min(loads):.1f}–{max(loads):.1f} while they ran"
                 if loads else "load not recorded")
    bench_note = (f"Benchmarks: medians of the repetitions `make bench` runs on a shared development "
                  f"machine ({cpu}, both cores shared with other developers' builds; {load_text}); "
                  f"wall-clock time per operation, with the CPU time of the measuring thread beside "
                  f"it (on a loaded machine the steadier figure).")
else:
    bench_note = next((line for line in old_section.splitlines()
                       if line.startswith(("Benchmarks:", "Measured on"))), "")
    if bench_note.startswith("Measured on") and " Start-up figures:" in bench_note:
        bench_note = bench_note[:bench_note.index(" Start-up figures:")]
    for line in old_section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("| ") and len(cells) == 4 and cells[0] != "figure" and cells[3] != STARTUP:
            rows.append(tuple(cells))

startup_path = os.path.join(results_dir, "startup.json")
startup_note = ""
if os.path.exists(startup_path):
    with open(startup_path) as f:
        s = json.load(f)
    w = s["window"]
    for backend, title in (("software", "software renderer (the default)"),
                           ("opengl", "OpenGL through Mesa llvmpipe")):
        default = backend == "software"
        for count in (0, 1000):
            r = w.get(f"{backend}/{count}")
            if not r:
                continue
            rows.append((f"exec to first frame, {title}, {count:,} servers",
                         f"{r['first_frame_ms']:.0f} ms (CPU {r['first_frame_cpu_ms']:.0f} ms)",
                         "under 250 ms" if default else "—", STARTUP))
            if default and "home_shown_ms" in r:
                rows.append((f"exec to home screen drawn, {title}, {count:,} servers",
                             f"{r['home_shown_ms']:.0f} ms", "—", STARTUP))
        r = w.get(f"{backend}/1000")
        if r:
            rows.append((f"idle resident memory, {title}, 1,000 servers",
                         f"{r['idle_rss_mib']:.0f} MiB", "under 60 MiB" if default else "—",
                         STARTUP))
    rows.append(("`kestova-cli profile LINK` as a whole process",
                 f"{s['cli_profile_ms']:.0f} ms (CPU {s['cli_profile_cpu_ms']:.0f} ms)",
                 "under 25 ms", STARTUP))
    startup_note = (f"Start-up: medians of {s['runs']} runs under Xvfb (the CLI: "
                    f"of {max(s['runs'], 15)}), load average {s['load'][0]} before and "
                    f"{s['load_after'][0]} after; wall-clock time from exec, with the CPU time "
                    f"the process had used by its first frame (the CLI: by its end) beside it. "
                    f"The home screen is the first frame that shows what the stored catalog "
                    f"decided; resident memory is read 3 s after it, the window idle.")

lines = [BEGIN, ""]
for note in (bench_note, startup_note):
    if note:
        lines += [note, ""]
lines += ["Regenerate with `make bench-table` (or `make bench`, `scripts/measure-startup.sh` and "
          "`scripts/bench-table.sh`).", "",
          "| figure | measured | goal | measured by |", "|---|---|---|---|"]
lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
lines += ["", END]

text = text[:text.index(BEGIN)] + "\n".join(lines) + text[text.index(END) + len(END):]
with open(readme, "w") as f:
    f.write(text)
print(f"{len(rows)} rows written to {readme}")
PY
