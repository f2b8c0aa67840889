#!/usr/bin/env bash
# Fuzzes authors' shader texts (the user-shader composition and the effect layer's
# effect-file parse): scripts/fuzz.sh with the shader target alone.
#
#   scripts/fuzz-shader.sh [seconds]     (default 60)
exec "$(dirname "$0")/fuzz.sh" "${1:-60}" shader
