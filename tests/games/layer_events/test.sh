#!/bin/bash
# Layer events: clicks on overlapping layers with and without penetration, the alpha threshold,
# enter and leave, dragging, handlers that call and return, key handlers, events held during a
# transition, and handlers naming missing labels.
exec bash "$(dirname "$0")/../lib/run.sh"
