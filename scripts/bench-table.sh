#!/usr/bin/env bash
# Regenerates the table under "Performance" in README.md from the results that `make bench`
# (scripts/bench.sh) and scripts/measure-startup.sh left in <build>/bench-results/.
#
# usage: scripts/bench-table.sh [BUILD_DIR]
set -euo pipefail
build_dir=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)

python3 - "$build_dir/bench-results" "$repo/README.md" <<'PY'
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
        figures[name] = {"value": value, "cpu": cpu_value, "unit": b.get("time_unit", "ns"),
                         "runs": count, "label": b.get("label", "")}

def fmt(name):
    f = figures.get(name)
    if not f:
        return None
    unit = {"ns": "ns", "us": "µs", "ms": "ms", "s": "s"}[f["unit"]]
    number = lambda v: f"{v:.3g}" if v < 100 else f"{v:.0f}"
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
known = {r[3].strip("`") for r in rows}
for name in sorted(figures):
    # Sizes below the 10,000 of the goals only show the growth; the figures above have them.
    if name not in known and not (re.search(r"/\d+$", name) and not name.endswith("/10000")):
        row(f"`{name}`", name, "—")

startup_path = os.path.join(results_dir, "startup.json")
startup_note = ""
if os.path.exists(startup_path):
    with open(startup_path) as f:
        s = json.load(f)
    w = s["window"]
    for backend, title in (("software", "software renderer (the default)"),
                           ("opengl", "OpenGL through Mesa llvmpipe")):
        for count, goal in ((0, "under 250 ms"), (1000, "under 250 ms")):
            r = w.get(f"{backend}/{count}")
            if r:
                rows.append((f"exec to first frame, {title}, {count:,} servers",
                             f"{r['first_frame_ms']:.0f} ms (CPU {r['first_frame_cpu_ms']:.0f} ms)",
                             goal if backend == "software" else "—",
                             "`scripts/measure-startup.sh`"))
        r = w.get(f"{backend}/1000")
        if r:
            rows.append((f"idle resident memory, {title}, 1,000 servers",
                         f"{r['idle_rss_mib']:.0f} MiB",
                         "under 60 MiB" if backend == "software" else "—",
                         "`scripts/measure-startup.sh`"))
    rows.append(("`kestova-cli profile LINK` as a whole process",
                 f"{s['cli_profile_ms']:.0f} ms (CPU {s['cli_profile_cpu_ms']:.0f} ms)",
                 "under 25 ms", "`scripts/measure-startup.sh`"))
    startup_note = (f" Start-up figures: medians of {s['runs']} runs under Xvfb, load average "
                    f"{s['load'][0]} before and {s['load_after'][0]} after.")

load_text = (f"load average {min(loads):.1f}–{max(loads):.1f} while the benchmarks ran"
             if loads else "load not recorded")
lines = [BEGIN, "",
         f"Measured on a shared development machine ({cpu}, 2 cores shared by eight developers building at once, "
         f"{load_text}); benchmark figures are medians of the repetitions `make bench` runs "
         f"(wall-clock time, with the CPU time of the measuring thread or process beside it: on a "
         f"loaded machine the CPU figure is the steadier one).{startup_note} Regenerate with `make bench`, "
         f"`scripts/measure-startup.sh` and `scripts/bench-table.sh`.", "",
         "| figure | measured | goal | measured by |", "|---|---|---|---|"]
lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
lines += ["", END]

with open(readme) as f:
    text = f.read()
if BEGIN in text and END in text:
    text = text[:text.index(BEGIN)] + "\n".join(lines) + text[text.index(END) + len(END):]
else:
    raise SystemExit(f"{readme} has no {BEGIN} … {END} section")
with open(readme, "w") as f:
    f.write(text)
print(f"{len(rows)} rows written to {readme}")
PY
