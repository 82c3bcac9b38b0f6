#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each of Velmora's figures beside the
# least that Qt and the disk can do for it, measured in the same run. About 10 minutes on two
# quiet cores, plus the build (--quick: about 4 minutes); a busy machine takes two to three times
# as long. VELMORA_BENCH_BUILD names another
# build folder; extra arguments go to the benchmark program (--quick: a third of the runs;
# --startup-only, --typing-only, --window-only: only those rows).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" "$root/scripts/packages-bench.txt"

build="${VELMORA_BENCH_BUILD:-$root/build/bench}"
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target velmora_bench --parallel "$(nproc)"

# An X server of our own for the start-up and the typing under X; those rows are skipped
# without one.
xvfb_pid=""
display_file="$(mktemp)"
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$display_file"
}
trap cleanup EXIT
display_args=()
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do # at most 10 s
        # Xvfb may write the number and its newline apart: wait for the whole line.
        [ "$(wc -l <"$display_file")" -ge 1 ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$(wc -l <"$display_file")" -ge 1 ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        display_args=(--display ":$(head -n 1 "$display_file")")
    else
        echo "Xvfb did not start: the start-up under X is skipped." >&2
    fi
fi

model="$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)"
memory="$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "Machine: $model, $(nproc) cores, $memory RAM; Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"
echo "Running (each figure is the median of the runs shown)..." >&2
cd "$build"
./bench/velmora_bench "${display_args[@]}" --data "$build/bench-data" "$@"
