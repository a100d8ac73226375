#!/bin/sh
# Boots Wavetable Lab.
echo "wavetable: would boot Wavetable Lab (kernel bin/Image, rootfs bin/rootfs.img)"
