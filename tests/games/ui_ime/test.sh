#!/bin/bash
# The input-method form in a Shift_JIS game: committed text and the composition drawn in the
# message layer, Backspace taking whole double-byte characters, characters outside Shift_JIS dropped
# and noted, the variable set at Enter.
exec bash "$(dirname "$0")/../lib/run.sh"
