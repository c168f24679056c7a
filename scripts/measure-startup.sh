#!/usr/bin/env bash
# Measures how the programs start, as a user meets them:
#   - KestovaVPS: exec until the log line "First frame shown" (the window's first frame), until
#     "Home screen shown" (the first frame with what the catalog decided: the home screen or the
#     key entry), and the resident memory a few seconds later with the window idle, under both
#     Qt Quick renderers
#     (OpenGL through Mesa's software driver, and QT_QUICK_BACKEND=software), with an empty store
#     and with 1,000 servers in it. Runs under its own Xvfb.
#   - kestova-cli profile LINK as a whole process.
# Besides wall-clock time, each start's CPU time is recorded: on a loaded machine it is the
# steadier figure.
# Every figure is the median of RUNS runs (default 7). The results also go to
# <build>/bench-results/startup.json, which scripts/bench-table.sh puts into docs/performance.md.
#
# usage: scripts/measure-startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-7}
out_dir="$build_dir/bench-results"
mkdir -p "$out_dir"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, so no other program's windows or load share it.
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

python3 - "$build_dir" "$runs" "$work" "$display" "$out_dir/startup.json" <<'PY'
import json, os, resource, signal, statistics, subprocess, sys, threading, time

build_dir, runs, work, display, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
app = os.path.join(build_dir, "bin", "KestovaVPS")
cli_path = os.path.join(build_dir, "bin", "kestova-cli")
IDLE_SECONDS = 3.0

def store(count):
    servers = [
        f"vless://b831381d-6324-4d53-ad4f-8cda48b30811@srv{i}.example.com:443?type=tcp"
        f"&security=reality&pbk=KEY&sid=ab&sni=www.microsoft.com&fp=chrome#de%3AServer%20{i}"
        for i in range(count)]
    subscription = {"expires_at": "2099-01-01T00:00:00.000Z", "source": "manual",
                    "source_url": None, "servers": servers, "traffic_limit_bytes": None,
                    "traffic_used_bytes": None, "server_nodes": {}}
    return {"subscription_json": json.dumps(subscription)} if count else {}

def environment(run_dir, backend, count):
    for sub in ("data", "runtime"):
        os.makedirs(os.path.join(run_dir, sub), mode=0o700, exist_ok=True)
    prefs = os.path.join(run_dir, "preferences.json")
    with open(prefs, "w") as f:
        json.dump(store(count), f)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "QSG_", "KESTOVA_", "WAYLAND"))}
    unreachable = "http://127.0.0.1:9"
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=os.path.join(run_dir, "runtime"),
               KESTOVA_PREFERENCES_FILE=prefs, KESTOVA_DATA_DIR=os.path.join(run_dir, "data"),
               KESTOVA_VENDOR_URL=unreachable, KESTOVA_CONNECTIVITY_URL=unreachable + "/generate_204",
               KESTOVA_REMOTE_CONFIG_URL="")
    if backend == "software":
        env["QT_QUICK_BACKEND"] = "software"
    else:
        env["QT_QUICK_BACKEND"] = "rhi"
        env["QSG_RHI_BACKEND"] = "opengl"
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    return env

def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")

# CPU time of all the process's threads so far: unlike the wall-clock figure, it hardly depends
# on what else the machine runs.
def cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e6

def one_window_run(backend, count, index):
    run_dir = os.path.join(work, f"{backend}-{count}-{index}")
    env = environment(run_dir, backend, count)
    start = time.monotonic()
    proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, bufsize=1)
    first_frame = home = None
    drain = None
    # A start that never shows its home screen ends the read instead of hanging the run.
    watchdog = threading.Timer(60, proc.kill)
    watchdog.start()
    try:
        for line in proc.stderr:
            if "First frame shown" in line:
                first_frame = (time.monotonic() - start) * 1000
                cpu = cpu_ms(proc.pid)
            elif "Home screen shown" in line:
                home = (time.monotonic() - start) * 1000
                break
        watchdog.cancel()
        if first_frame is None or home is None:
            raise RuntimeError(f"{backend}/{count}: no first frame or home screen "
                               f"(exit {proc.wait()})")
        # Keep reading the log so the program never blocks on a full pipe while it idles.
        drain = subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
        time.sleep(IDLE_SECONDS)
        rss = rss_mib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if drain:
        drain.wait()
    return first_frame, cpu, home, rss

def cli_run(link):
    # getrusage, not os.times: the latter counts in clock ticks of 10 ms.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([cli_path, "profile", link], stdout=subprocess.DEVNULL, check=True)
    wall = (time.monotonic() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000
    return wall, cpu

def median(values):
    return round(statistics.median(values), 1)

results = {"runs": runs, "load": open("/proc/loadavg").read().split()[:3],
           "cores": os.cpu_count(), "window": {}}
for backend in ("opengl", "software"):
    for count in (0, 1000):
        frames, cpus, homes, rss = [], [], [], []
        for i in range(runs):
            f, c, h, r = one_window_run(backend, count, i)
            frames.append(f)
            cpus.append(c)
            homes.append(h)
            rss.append(r)
        key = f"{backend}/{count}"
        results["window"][key] = {"first_frame_ms": median(frames),
                                  "first_frame_cpu_ms": median(cpus),
                                  "home_shown_ms": median(homes), "idle_rss_mib": median(rss),
                                  "first_frame_all_ms": [round(x, 1) for x in frames]}
        print(f"{key:>15} servers: first frame {median(frames):7.1f} ms "
              f"(runs {', '.join(f'{x:.0f}' for x in frames)}; CPU {median(cpus):.1f} ms), "
              f"home screen {median(homes):7.1f} ms, idle RSS {median(rss):6.1f} MiB", flush=True)

link = ("vless://b831381d-6324-4d53-ad4f-8cda48b30811@de1.example.com:443?type=tcp&security=reality"
        "&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2&sni=www.microsoft.com"
        "&fp=chrome&flow=xtls-rprx-vision#de%3AFrankfurt")
cli_run(link)  # warm the file cache
cli = [cli_run(link) for _ in range(max(runs, 15))]
results["cli_profile_ms"] = median([w for w, _ in cli])
results["cli_profile_cpu_ms"] = median([c for _, c in cli])
print(f"kestova-cli profile: {results['cli_profile_ms']:.1f} ms, CPU "
      f"{results['cli_profile_cpu_ms']:.1f} ms (medians of {len(cli)})")
results["load_after"] = open("/proc/loadavg").read().split()[:3]
print(f"load average before/after: {' '.join(results['load'])} / {' '.join(results['load_after'])}")
with open(out_path, "w") as f:
    json.dump(results, f, indent=2)
PY
