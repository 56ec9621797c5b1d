#!/usr/bin/env bash
# Each tool's bash completion as bash runs it: what Tab offers after the
# words typed so far.
# Usage: completion_test.sh SOURCE_DIR KZM_HOST KZM_SIM KZM_GATEWAY KZM_PANEL
set -euo pipefail
source_dir=$1
declare -A binary=([kzm-host]=$2 [kzm-sim]=$3 [kzm-gateway]=$4 [kzm-panel]=$5)
declare -A script=(
  [kzm-host]=$source_dir/tools/host/kzm-host.bash-completion
  [kzm-sim]=$source_dir/tools/sim/kzm-sim.bash-completion
  [kzm-gateway]=$source_dir/tools/gateway/kzm-gateway.bash-completion
  [kzm-panel]=$source_dir/tools/panel/kzm-panel.bash-completion)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/plant.json" "$dir/notes.txt"

# Prints what Tab offers for the tool and the words (the last one is being typed).
offered() {
  local tool=$1
  shift
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    tool=$2 binary=$3
    shift 3
    COMP_WORDS=("$binary" "$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p "$tool" | sed -E "s/.*-F ([^ ]+).*/\1/")
    "$function" "$binary" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "${script[$tool]}" "$tool" "${binary[$tool]}" "$@"
}

failures=0
# tool | words, separated by spaces ("" for an empty word) | what must be offered, separated by spaces
while IFS='|' read -r tool words expected; do
  [ -n "$tool" ] || continue
  eval "set -- $words"
  got=$(offered "$tool" "$@" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $tool $words: offered \"$got\", expected \"$expected\""
    failures=$((failures + 1))
  fi
done <<CASES
kzm-host|wa|watch
kzm-host|po|ports
kzm-host|watch --for|--format
kzm-host|read D100:|f32 i16 i32 u16 u32
kzm-host|write D100:i|i16 i32
kzm-host|read --word-order ""|high-first low-first
kzm-sim|--ani|--animate
kzm-gateway|--pub|--publish
kzm-gateway|--parity ""|E N O
kzm-gateway|--qos ""|0 1
kzm-gateway|--config $dir/|$dir/plant.json
kzm-gateway|--publish D0 D1|
kzm-panel|--con|--connect
kzm-panel|--lang ""|en zh
kzm-panel|$dir/|$dir/plant.json
CASES
[ "$failures" -eq 0 ] || exit 1
echo "completion cases passed"
