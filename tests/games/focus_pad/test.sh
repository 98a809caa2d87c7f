#!/bin/bash
# Playing without a pointer: a small game played to its end by controller buttons alone (a click
# wait, links, an image button, a slider and a dialog), the reading order the arrows and the d-pad
# step through, and the mouse moving the focus.
exec bash "$(dirname "$0")/../lib/run.sh"
