# Sourced by the compare_*.sh scripts here: lays the build's application folder once, runs the
# script's own `round <kind>` (which prints the seconds one round took) for a program and its
# stock-tool peer in turn, and prints both medians and their ratio.

# bench_start <script name> <build> [rounds]: sets build, rounds and work (a temporary folder
# removed on exit, the application folder in $work/image); root only.
bench_start() {
  build=$(realpath "${2:?usage: $1 <build folder> [rounds]}")
  rounds=${3:-5}
  [ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
  work=$(mktemp -d /tmp/jvsetupbench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --component appfolder --prefix "$work/image" >/dev/null
  export ASAN_OPTIONS=${ASAN_OPTIONS:-intercept_tls_get_addr=0}
}

# fresh_root: a new state root in $work with the application folder copied where the installer
# framework lays it; sets the caller's root and folder.
fresh_root() {
  root=$(mktemp -d "$work/root.XXXXXX")
  folder="$root/Program Files (x86)/Corvalt/Velmora"
  mkdir -p "$(dirname "$folder")"
  cp -a "$work/image" "$folder"
}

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
