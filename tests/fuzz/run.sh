#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build side by side for the given number of seconds.
#
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) and its saved
# regression inputs (tests/fuzz/regressions/<target>), and grows a working corpus in
# BUILD_DIR/fuzz-corpus/<target>; the seed corpus in the repository is left as it is. A crash
# or a wrong set stops that target and leaves the input in BUILD_DIR/fuzz-artifacts/<target>/
# (crash-<sha1>); the log is BUILD_DIR/fuzz-logs/<target>.log. FUZZ_CPUS="3 4 5" pins the
# targets to those cores, one each (round robin). Exit status 1 when any target found something.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}"
seconds="${2:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_input fuzz_online fuzz_index)
read -r -a cpus <<< "${FUZZ_CPUS:-}"

mkdir -p "$build/fuzz-logs"
pids=()
i=0
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is not built" >&2
    exit 1
  fi
  corpus="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$here/corpus/$t")
  [ -d "$here/regressions/$t" ] && seeds+=("$here/regressions/$t")
  pin=()
  if [ ${#cpus[@]} -gt 0 ]; then pin=(taskset -c "${cpus[$((i % ${#cpus[@]}))]}"); fi
  # The leak check stays on: nothing a search allocates may be lost. The fuzzer's own
  # memory limit is raised; the texts are small, and a search that grows without bound
  # is caught by the time limit per input.
  "${pin[@]}" "$exe" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" \
    >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
  echo "fuzz: $t running for ${seconds}s (log $build/fuzz-logs/$t.log)"
  i=$((i + 1))
done

status=0
for j in "${!pids[@]}"; do
  t="${targets[$j]}"
  if wait "${pids[$j]}"; then
    echo "fuzz: $t: $(grep -E '^(#[0-9]+\s+DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' \
      "$build/fuzz-logs/$t.log" | tr -s ' \t' ' ' | tr '\n' ' ')"
  else
    status=1
    echo "fuzz: $t FOUND A FAULT; the last lines of its log:" >&2
    tail -n 40 "$build/fuzz-logs/$t.log" >&2
    ls "$build/fuzz-artifacts/$t" >&2
  fi
done
exit $status
