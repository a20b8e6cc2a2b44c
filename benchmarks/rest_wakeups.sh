#!/usr/bin/env bash
# How often the real application wakes up at rest after a dictation: one complete dictation
# through the end-to-end scenario on a private desktop, then, after SETTLE seconds, the context
# switches of each of the app's threads over WINDOW seconds (and its CPU ticks), then the same
# window under strace, which names the system calls of each wake-up of the main thread.
# Usage: rest_wakeups.sh PATH/TO/vantu-dictate [WINDOW seconds, default 60] [SETTLE, default 10]
# Short mode: WINDOW 15.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate [WINDOW] [SETTLE]}"
window="${2:-60}"
settle="${3:-10}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin rest "$app"
scenario_dictate "$work/run" "$app" "$textpad" "i would like some coffee" "clipboard before" >/dev/null 2>&1 \
    || fail "$SCENARIO_FAILURE"
pid="$SCENARIO_APP_PID"
sleep "$settle"

switches() {
    for t in /proc/"$pid"/task/*; do
        printf '%s %s %s\n' "$(basename "$t")" "$(tr ' ' _ <"$t/comm")" \
            "$(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
    done | sort
}
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

switches >"$work/before"; t0="$(ticks)"
sleep "$window"
switches >"$work/after"; t1="$(ticks)"
echo "at rest, ${settle} s after a dictation, over ${window} s (load: $(cut -d' ' -f1-3 /proc/loadavg)):"
join "$work/before" "$work/after" | awk -v w="$window" '
    { d = $5 - $3; total += d; if (d > 0) printf "  thread %-8s %-22s %5d switches\n", $1, $2, d }
    END { printf "  all threads: %d switches = %.2f a second\n", total, total / w }'
echo "  CPU: $(( (t1 - t0) * 10 )) ms"
if command -v strace >/dev/null 2>&1; then
    timeout "$window" strace -tt -e trace=poll,ppoll,openat,read -p "$pid" -o "$work/strace" >/dev/null 2>&1
    echo "main thread's poll time-outs and files opened over ${window} s under strace:"
    grep -oE 'poll\(.*\], [0-9]+, [0-9-]+|openat\([^,]*, "[^"]*"' "$work/strace" \
        | sed -E 's/.*\], ([0-9]+), ([0-9-]+)$/poll timeout \2 ms/; s/openat\([^,]*, /open /' \
        | sed -E 's/timeout ([0-9]{1,})[0-9]{2} ms/timeout ~\100 ms/' | sort | uniq -c | sort -rn | head -12
fi
scenario_stop
