#!/usr/bin/env bash
# One PNG sheet of spectrograms of every stock voice speaking the same phrase, so the whole library
# can be seen at a glance.  Usage: voicesheet.sh APPLY_PROGRAM STOCK_FOLDER OUTPUT.png
set -euo pipefail
apply=$1 stock=$2 output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
phrase="Hello, this is my new voice. How do I sound today?"
espeak-ng -w "$work/speech.wav" "$phrase"
sox -D "$work/speech.wav" -r 44100 -c 2 -b 16 "$work/in.wav" gain -n -3 pad 0.1 1.2
pictures=()
while IFS= read -r -d '' voice; do
  name=$(basename "$voice" .quelor)
  "$apply" "$voice" "$work/in.wav" "$work/out.wav"
  sox "$work/out.wav" -n remix 1 rate 22050 spectrogram -x 480 -y 160 -z 80 -t "$name" -o "$work/$name.png"
  pictures+=("$work/$name.png")
done < <(find "$stock" -maxdepth 1 -name '*.quelor' -print0 | sort -z)
montage "${pictures[@]}" -tile 5x -geometry +4+4 -background '#202020' "$output"
echo "wrote $output (${#pictures[@]} voices)"
