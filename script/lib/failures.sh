# qm_show_failures <build folder>: what each test that failed in the last
# ctest run there said of its failure, from the first failure it reported,
# a few lines at most for each. The whole output is above it; this puts the
# failures at the end, where a log cut to its last lines still has them.
qm_show_failures() {
  local build=$1 failed="$1/Testing/Temporary/LastTestsFailed.log" log="$1/Testing/Temporary/LastTest.log"
  [ -s "$failed" ] && [ -s "$log" ] || return 0
  echo "test: what the failed tests reported ($(nproc) cores here, $(free -g | awk '/^Mem:/ { print $2 }') GiB):"
  cut -d: -f2- "$failed" | while read -r name; do
    echo "== $name"
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name); seen = 0; next }
      inside && /^Test time =/ { inside = 0 }
      inside && !seen && (/: Failure$/ || /ERROR: |runtime error:|Sanitizer/) { seen = 1 }
      inside && seen { print }
    ' "$log" | head -n 40
  done
}
