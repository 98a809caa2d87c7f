#!/bin/bash
# Dialogs: a question answered by Escape (0), by Enter after half a second (1), by Tab and Space and
# by the mouse; an input dialog's text; a message dialog changing no variable; the game behind not
# advanced by what the player does while a dialog is open, and a dialog opened from a layer's click
# handler run once.
exec bash "$(dirname "$0")/../lib/run.sh"
