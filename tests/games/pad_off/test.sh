#!/bin/bash
# GAMEPAD=0 in system.ini: controller input is ignored, the keyboard plays as before.
exec bash "$(dirname "$0")/../lib/run.sh"
