#!/bin/sh
# Boots Sketch Pad.
echo "sketch: would boot Sketch Pad"
