#!/usr/bin/env bash
# Fuzzes expression texts (Parse + Evaluate): scripts/fuzz.sh for the expr target.
#
#   scripts/fuzz-expr.sh [seconds]     (default 60)
set -euo pipefail
exec "$(dirname "$0")/fuzz.sh" "${1:-60}" expr
