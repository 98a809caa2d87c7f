#!/bin/bash
# The click-wait glyph follows the text with homing on and stands where it is with homing off.
exec bash "$(dirname "$0")/../lib/run.sh"
