#!/usr/bin/env bash
# Checks a screenshot of the console for its mixer page, so that a blank or
# half-drawn frame fails: the window covers a good part of the screen, it
# holds the dark theme's backgrounds undimmed (the overlay that says the
# engine is not running darkens them to a fifth of their share), and the
# channel strips' blue and orange slot frames are drawn.
#   check-mixer-screenshot.sh <png>
set -euo pipefail
shot="${1:?usage: check-mixer-screenshot.sh <png>}"

# Fraction of the pixels within a few percent of one colour.
share() { convert "$shot" -fuzz "$2" -fill white -opaque "$1" -fill black +opaque white -format "%[fx:mean]" info:; }
atLeast() { awk -v value="$1" -v floor="$2" 'BEGIN { exit !(value >= floor) }'; }

drawn="$(awk -v black="$(share '#000000' 2%)" 'BEGIN { print 1 - black }')"
atLeast "$drawn" 0.25 || { echo "only $drawn of the screen is drawn"; exit 1; }

background="$(awk -v a="$(share '#323232' 4%)" -v b="$(share '#262626' 4%)" 'BEGIN { print a + b }')"
atLeast "$background" 0.25 || { echo "the dark theme's backgrounds cover only $background"; exit 1; }

for colour in '#1e90ff' '#ffa500'; do
    found="$(share "$colour" 30%)"
    atLeast "$found" 0.0003 || { echo "the strips' $colour frames are missing ($found)"; exit 1; }
done

colours="$(convert "$shot" -format "%k" info:)"
[ "$colours" -ge 100 ] || { echo "only $colours colours: not a drawn page"; exit 1; }
echo "mixer page: $drawn drawn, backgrounds $background, $colours colours"
