#!/usr/bin/env bash
# Writes the small music library that the media-server tests serve: two tagged albums of FLAC files, one
# with three tracks and one with 250 tracks of a twentieth of a second (more than one listing page holds).
# Usage: scripts/make-dlna-library.sh <target folder>
set -euo pipefail
target=${1:?usage: make-dlna-library.sh <target folder>}
mkdir -p "$target"

track() { # folder, file name, album, artist, title, number
    sox -n -r 8000 -c 1 -b 16 \
        --add-comment "ALBUM=$3" --add-comment "ARTIST=$4" --add-comment "ALBUMARTIST=$4" \
        --add-comment "TITLE=$5" --add-comment "TRACKNUMBER=$6" \
        "$target/$1/$2" synth 0.05 sine 440
}

mkdir -p "$target/Short Album" "$target/Long Album"
for n in 1 2 3; do track "Short Album" "0$n.flac" "Short Album" "First Artist" "Song $n" "$n"; done
for n in $(seq 1 250); do
    track "Long Album" "$(printf %03d "$n").flac" "Long Album" "Second Artist" "Part $n" "$n"
done
