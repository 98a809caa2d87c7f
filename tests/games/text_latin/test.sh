#!/bin/bash
# English in the default face is set in a proportional Latin face, and a line made by wrapping
# does not begin with the blank where it broke; Latin letters inside Japanese keep the Japanese cells.
exec bash "$(dirname "$0")/../lib/run.sh"
