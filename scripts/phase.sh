# Sourced by scripts/test and scripts/fuzz: phase <name> <command...> runs the command and prints
# its wall time and the CPU time (user + system) of the processes it ran, the figures docs/tests.md
# keeps for CI.

phase_times=$(mktemp)
trap 'rm -f "$phase_times"' EXIT

# User + system seconds of the shell's finished children. `times` runs in this shell (a subshell
# would count its own children only).
phase_cpu() {
  times >"$phase_times"
  awk 'END { n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } print n }' "$phase_times"
}

phase() {
  local name=$1
  shift
  local start=$EPOCHREALTIME cpu0 cpu1
  phase_cpu >"$phase_times.0"
  "$@"
  phase_cpu >"$phase_times.1"
  read -r cpu0 <"$phase_times.0"
  read -r cpu1 <"$phase_times.1"
  rm -f "$phase_times.0" "$phase_times.1"
  awk -v n="$name" -v a="$start" -v b="$EPOCHREALTIME" -v c="$cpu0" -v d="$cpu1" \
    'BEGIN { printf "phase: %-13s %7.1f s wall %7.1f s cpu\n", n, b - a, d - c }' >&2
}
