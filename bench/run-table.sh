#!/bin/bash
# The whole bench table in one go: the build rows (1x64, 3x64, 3x512 and
# 3x1024 MiB; direct and staging roads; 7z x one image after another and all
# at once; the job's wall and CPU time; ratios with and without the fixed
# pauses) and the window rows (click to final event, self-tests, longest
# stall with and without another process writing 2 GiB to the work disk) and
# the same stalls for the window's other jobs (uninstall, hash, download,
# burn), on every core and again on two (taskset -c 0,1).
#
#   bash bench/run-table.sh [build folder] [log file]
#
# The benches write their images, drives and the 2 GiB file below the
# current folder: run it from a folder on the disk to be measured. Each part
# is stopped by VELKO_BENCH_UNTIL (a time date(1) understands, e.g. "14:55
# UTC"): a part that cannot end before it is not started.
set -u
build=${1:-build}
log=${2:-bench-table-$(date -u +%Y%m%d-%H%M%S).log}
bench=$(cd "$build/bench" && pwd)/velko-bench
until_s=$(date -u -d "${VELKO_BENCH_UNTIL:-tomorrow}" +%s)
turns=${VELKO_BENCH_TURNS:-5}

say() { echo "$*" | tee -a "$log"; }

# part <seconds it may take> <label> <command...>
part() {
    local budget=$1 label=$2
    shift 2
    local now
    now=$(date -u +%s)
    if (( now + budget > until_s )); then
        say "== $label: not started, it could not end before $(date -u -d @"$until_s" +%H:%M) UTC"
        return
    fi
    say ""
    say "== $label   [$(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg)]"
    timeout "$budget" "$@" 2>>"$log.stderr" | tee -a "$log"
    # A bench stopped by the time-out leaves its drive mounted.
    awk -v here="$(pwd)/" '$1 == "velko-bench-drive" && index($2, here) == 1 { print $2 }' /proc/mounts |
        while read -r m; do umount "$m"; done
    say "== $label ended [$(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg)]"
}

say "bench table, $(nproc) cores, $(uname -r)"
say "work folder $(pwd) on $(df --output=source,fstype,target . | tail -1)"
say "disk of the work folder: $(lsblk -no NAME,MODEL,ROTA "$(df --output=source . | tail -1)" 2>/dev/null | head -1)"

# Each row on every core and then on two, so that a run cut short by the
# time limit still has both.
row() {
    local budget=$1 label=$2
    shift 2
    part "$budget" "$label, all cores" "$bench" "$@"
    part "$budget" "$label, taskset -c 0,1" taskset -c 0,1 "$bench" "$@"
}
row 150 "build 1x64" 64 1 "$turns"
row 180 "build 3x64" 64 3 "$turns"
row 300 "build 3x512" 512 3 "$turns"
row 480 "build 3x1024" 1024 3 "$turns"
row 240 "window 1x64" window 64 1 "$turns"
row 240 "window 3x64" window 64 3 "$turns"
row 240 "window jobs 64" window-jobs 64 "$turns"
say "done $(date -u +%H:%M:%S) UTC"
