#!/bin/sh
# Boots Drum Box.
echo "drumbox: would boot Drum Box"
