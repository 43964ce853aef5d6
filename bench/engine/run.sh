#!/usr/bin/env bash
# Engine benchmark: bench/engine/run.sh [RUNS]
# Plays generated 1920x1080 30 fps H.264 + AAC stereo clips in a 960x540
# window under Xvfb with trivex-play, ffplay and mpv --vo=x11, and measures
# CPU time (user + system, median of RUNS, default 3) and peak memory, then
# drops, A/V offset, start-up and seek latency of the engine (engine_bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
runs=${1:-3}

scripts/install-deps --bench
build=$root/build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIVEX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target trivex-play engine_bench sample-drive -j2 >/dev/null

media=${TMPDIR:-/tmp}/trivex-bench-media
mkdir -p "$media"
# clip SECONDS [PRESET KBPS]: ultrafast at constant quality, or encoded as a
# camera encodes (x264 medium, high profile, 1080p30, about 10 Mb/s, with
# sensor grain so that the bits are really spent).
clip() {
    local dir=$media/c$1${2:+-$2-$3}
    [[ -f $dir/REC_00001.MOV ]] ||
        "$build/tools/sample-drive/sample-drive" --out "$dir" --clips 1 --seconds "$1" \
            --size 1920x1080 --no-rear --no-nmea --quiet ${2:+--preset $2 --bitrate $3 --grain 6}
    echo "$dir/REC_00001.MOV"
}
c12=$(clip 12)
cam12=$(clip 12 medium 10000)
cam60=$(clip 60 medium 10000)

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -euo pipefail
runs=$1 build=$2 c12=$3 cam12=$4 cam60=$5
export SDL_AUDIODRIVER=dummy
out=$(mktemp)
# median CPU seconds (user + system) and median peak RSS (MB) of RUNS runs
measure() {
    local label=$1; shift
    : >"$out.all"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%U %S %M" -o "$out" "$@" >/dev/null 2>&1 || true
        awk '{printf "%.2f %.0f\n", $1 + $2, $3 / 1024}' "$out" >>"$out.all"
    done
    local cpu rss
    cpu=$(cut -d' ' -f1 "$out.all" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    rss=$(cut -d' ' -f2 "$out.all" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "$label $cpu $rss"
}
table() {
    local clip=$1
    {
        measure decode ffmpeg -nostdin -loglevel error -threads 0 -i "$clip" -f null -
        measure trivex-play "$build/tools/trivex-play/trivex-play" -x 960 -y 540 -autoexit -nostats "$clip"
        measure ffplay ffplay -x 960 -y 540 -autoexit -nostats -loglevel error "$clip"
        measure mpv mpv --no-config --vo=x11 --ao=null --geometry=960x540 --autofit=960x540 --really-quiet "$clip"
    } >"$out.cpu"
    echo "| program | CPU s | x ffplay | x decoding | peak RSS MB |"
    echo "|---|---|---|---|---|"
    awk '{cpu[$1] = $2; rss[$1] = $3; order[NR] = $1}
         END {for (i = 1; i <= NR; i++) {k = order[i];
              printf "| %s | %.2f | %.2f | %.2f | %s |\n", k, cpu[k], cpu[k] / cpu["ffplay"], cpu[k] / cpu["decode"], rss[k]}}' "$out.cpu"
}
echo "## CPU time (median of $runs runs) and peak memory: 12 s camera-like clip (x264 medium, 10 Mb/s)"
echo
table "$cam12"
echo
echo "## The same for the 12 s ultrafast clip"
echo
table "$c12"
echo
echo "## Engine, 60 s camera-like clip: drops and A/V offset"
echo
"$build/bench/engine/engine_bench" "$cam60" 60 | sed 's/^/    /'
echo
echo "## Engine, 12 s camera-like clip: start-up and 6 seeks while playing"
echo
"$build/bench/engine/engine_bench" "$cam12" 12 6 | sed 's/^/    /'
rm -f "$out" "$out.all" "$out.cpu"
INNER
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$inner" "$runs" "$build" "$c12" "$cam12" "$cam60"
