#!/bin/bash
# Draws the spectrogram of each of our sounds in DIR as docs/bells/LABEL-NAME.png, to see what a
# change to tools/bellsynth does.   spectrograms.sh DIR LABEL
# (sox, from setup-debian.sh --tests)
set -euo pipefail
dir=$1 label=$2
out=$(dirname "$0")/../docs/bells
mkdir -p "$out"
for name in bigben quarterchime halfchime threequarterchime hourchime default; do
    sox "$dir/$name.wav" -n spectrogram -x 900 -y 257 -z 90 -t "$name ($label)" \
        -c "" -o "$out/$label-$name.png"
done
