#!/usr/bin/env bash
# Fails when a public header is missing from <znk/core.h>.
set -euo pipefail
inc="$1"
missing=0
while IFS= read -r h; do
  rel="${h#"$inc"/}"
  [ "$rel" = "znk/core.h" ] && continue
  if ! grep -qF "#include <$rel>" "$inc/znk/core.h"; then
    echo "missing from znk/core.h: $rel"; missing=1
  fi
done < <(find "$inc/znk" -name '*.h' | sort)
exit $missing
