#!/usr/bin/env bash
# The tool's rooms stand in one order, each including only its own and lower
# ones: base < system < library < bundle < study < fleet < cli.
#   room_order.sh TOOL_SOURCE_DIR      exit 1 naming every include that climbs
set -euo pipefail
cd "$1"
rooms=(base system library bundle study fleet cli)
rank() { local i; for i in "${!rooms[@]}"; do [[ ${rooms[$i]} == "$1" ]] && echo "$i" && return; done; echo -1; }
climbs=0
for room in "${rooms[@]}"; do
  [[ -d $room ]] || { echo "room_order: no room $room in $1" >&2; exit 1; }
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")
    if (( $(rank "$included") > $(rank "$room") )); then
      echo "room_order: $file includes from $included, a higher room than $room" >&2
      climbs=$((climbs + 1))
    fi
  done < <(grep -HE '^#include "[a-z]+/' "$room"/*.h "$room"/*.cpp 2>/dev/null || true)
done
exit $(( climbs > 0 ))
