# Shared by the window benchmarks (sourced, not run): a private Xvfb, cleanup, and the CPU a running
# process uses over a while.
#
# After sourcing: `work` is a temporary folder, `display` the private X display; set `target_pid` to
# the process being measured so that an interrupted run does not leave it behind.

work=$(mktemp -d)
xvfb_pid=
target_pid=
cleanup() {
    [ -n "$target_pid" ] && kill "$target_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=
for n in $(seq $((100 + $$ % 100)) 399); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb :$n -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if [ -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
    kill $xvfb_pid 2>/dev/null || true
    xvfb_pid=
done
[ -n "$display" ] || { echo "no Xvfb display could be started" >&2; exit 1; }

cpu_ns() { # CPU time of a process's live threads in nanoseconds (schedstat: exact, unlike ticks)
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'
}
ticks() { # utime + stime in clock ticks (/proc/PID/stat: coarse, sampled at the tick)
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# measure_cpu LABEL SECONDS: the CPU of $target_pid over SECONDS after a two-second start, then
# stops it.
measure_cpu() {
    local label=$1 seconds=$2 t0 t1 k0 k1
    sleep 2 # start-up is not what is measured
    if ! kill -0 "$target_pid" 2>/dev/null; then
        echo "$label: the process ended before it could be measured"
        target_pid=
        return
    fi
    t0=$(cpu_ns "$target_pid") k0=$(ticks "$target_pid")
    sleep "$seconds"
    t1=$(cpu_ns "$target_pid") k1=$(ticks "$target_pid")
    echo "$label: $(awk -v d=$((t1 - t0)) -v k=$((k1 - k0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.2f%% of one core (%.1f ms of CPU in %d s; by ticks %.2f%%)", d / (1e7 * s), d / 1e6, s, 100 * k / (hz * s) }')"
    kill "$target_pid" 2>/dev/null || true
    wait "$target_pid" 2>/dev/null || true
    target_pid=
}
