#!/usr/bin/env bash
# Fails when engine code outside the platform layer or a back-end folder includes a platform header.
set -euo pipefail
root=$1
pattern='#[[:space:]]*include[[:space:]]*[<"](SDL|GL/|GLES|EGL/|libav|libsw|unistd\.h|dirent\.h|sys/|fcntl\.h|dlfcn\.h|pthread\.h|spawn\.h|iconv\.h|netinet/|arpa/|poll\.h|semaphore\.h)'
hits=$(grep -rnE "$pattern" "$root/Classes" --include='*.h' --include='*.cpp' \
  | grep -vE "^$root/Classes/(PLATFORM|GRAPHICS/GL|GRAPHICS/SOFT|SOUND/SDL|GRAPHICS/VIDEO)/" || true)
if [ -n "$hits" ]; then
  echo "platform headers included outside Classes/PLATFORM and the back-end folders:"
  echo "$hits"
  exit 1
fi
