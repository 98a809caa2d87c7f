#!/usr/bin/env bash
# Fails when engine code outside the platform layer or a back-end folder includes a platform header
# (FreeType and fontconfig included: only the font back end in TEXT/FT may use them).
set -euo pipefail
root=$1
pattern='#[[:space:]]*include[[:space:]]*[<"](SDL|GL/|GLES|EGL/|libav|libsw|unistd\.h|dirent\.h|sys/|fcntl\.h|dlfcn\.h|pthread\.h|spawn\.h|iconv\.h|netinet/|arpa/|poll\.h|semaphore\.h|ft2build\.h|freetype/|fontconfig/)'
hits=$(grep -rnE "$pattern" "$root/Classes" --include='*.h' --include='*.cpp' \
  | grep -vE "^$root/Classes/(PLATFORM|GRAPHICS/GL|GRAPHICS/SOFT|SOUND/SDL|GRAPHICS/VIDEO|TEXT/FT)/" || true)
if [ -n "$hits" ]; then
  echo "platform headers included outside Classes/PLATFORM and the back-end folders:"
  echo "$hits"
  exit 1
fi
