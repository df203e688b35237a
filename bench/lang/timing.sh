# Timing helpers shared by the bench/lang scripts (sourced; they need $work, a scratch folder).

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One timed run: appends "wall cpu" in seconds to the file $1.
timed() {
  local out=$1
  shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" > /dev/null 2>&1; } 2> "$work/time"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >> "$out"
}
