#!/bin/bash
# The text field: typed text reaches the variable with every key (as it was before that key), the
# editing keys, an Enter in the first second swallowed, a later Enter ending the wait, bad tags.
exec bash "$(dirname "$0")/../lib/run.sh"
