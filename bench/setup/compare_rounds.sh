# Sourced by the compare_*.sh scripts here: runs the script's own `round <kind>` (which prints
# the seconds one round took) for a program and its stock-tool peer in turn, and prints both
# medians and their ratio.

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# compare_rounds <rounds> <kind> <its label> <peer kind> <peer label> <target ratio>
compare_rounds() {
  local rounds=$1 kind=$2 label=$3 peer=$4 peer_label=$5 target=$6
  local own=() other=() a b
  for _ in $(seq "$rounds"); do
    own+=("$(round "$kind")")
    other+=("$(round "$peer")")
  done
  a=$(printf '%s\n' "${own[@]}" | median)
  b=$(printf '%s\n' "${other[@]}" | median)
  echo "$label: median ${a} s over $rounds rounds (${own[*]})"
  echo "$peer_label: median ${b} s over $rounds rounds (${other[*]})"
  awk -v a="$a" -v b="$b" -v t="$target" 'BEGIN { printf "ratio: %.2f (target at most %s)\n", a / b, t }'
}
