#!/bin/bash
# The order in which the arrows, the d-pad and the stick step through what can be clicked.
exec bash "$(dirname "$0")/../lib/run.sh"
