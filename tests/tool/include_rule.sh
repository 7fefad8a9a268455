#!/usr/bin/env bash
# The tool reaches the library only through the host header (include/merovin),
# the executor only through its interface (include/rowkeeper), and the system
# only through the platform seam (src/platform): no include of the tool may
# name another header of src/ or companions/.
#   include_rule.sh REPO      exit 1 naming every include that reaches in
set -euo pipefail
cd "$1"
# Every tail of every such header's path, as an include may write it.
declare -A inner
while IFS= read -r header; do
  tail=$header
  while [[ $tail == */* ]]; do
    tail=${tail#*/}
    inner[$tail]=$header
  done
done < <(find src companions -name '*.h' -not -path 'src/platform/*')
reaches=0
while IFS= read -r line; do
  file=${line%%:*}
  included=${line#*include}
  included=${included#*[\"<]}
  included=${included%%[\">]*}
  [[ -e ${file%/*}/$included || -e tools/merovin/$included ]] && continue  # the tool's own
  if [[ -n ${inner[$included]:-} ]]; then
    echo "include_rule: $file includes $included (${inner[$included]}), inside the library; use" \
         "include/merovin, include/rowkeeper or src/platform" >&2
    reaches=$((reaches + 1))
  fi
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' tools/merovin --include='*.h' --include='*.cpp')
exit $(( reaches > 0 ))
