#!/usr/bin/env bash
# Fails when the shared library exports a function of Expat (its XML
# parser stays private).
set -euo pipefail
found=$(nm -D --defined-only "$1" | awk '{print $NF}' | grep '^XML_' || true)
if [ -n "$found" ]; then
  echo "exported from $1:"; echo "$found"; exit 1
fi
