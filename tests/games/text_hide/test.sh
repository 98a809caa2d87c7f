#!/bin/bash
# Hide mode takes the message window and its text off the screen and brings them back.
exec bash "$(dirname "$0")/../lib/run.sh"
