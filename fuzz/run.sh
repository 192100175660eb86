#!/bin/sh
# Runs every fuzz target of a fuzz build for SECONDS each, all at once.
#   fuzz/run.sh BUILD_DIR SECONDS
# Corpora grow in BUILD_DIR/corpus/<target>, seeded from fuzz/corpus/<target>
# when that folder exists; fuzz/<target>.dict is passed as the dictionary
# when it exists. Findings are left as BUILD_DIR/findings/<target>-crash-*.
set -u
dir=$1
seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"
pids=""
for exe in "$dir"/bin/fuzz_*; do
  name=$(basename "$exe")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$src/corpus/$name" ] && cp -n "$src/corpus/$name"/* "$corpus"/ 2>/dev/null
  dict=""
  [ -f "$src/$name.dict" ] && dict="-dict=$src/$name.dict"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name-" $dict "$corpus" >"$dir/logs/$name.log" 2>&1 &
  pids="$pids $!:$name"
done
status=0
for entry in $pids; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$name.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $name: FINDING (log $dir/logs/$name.log)"
    tail -30 "$dir/logs/$name.log"
    status=1
  fi
done
exit $status
