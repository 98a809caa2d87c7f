#!/bin/bash
# Sliders bound to variables: the knob placed from the variable, dragged to either end, a press
# beside the knob that starts nothing, bad parameters, and uidel.
exec bash "$(dirname "$0")/../lib/run.sh"
