# Shared helpers for the sound recipes (sourced by tools/build_assets.sh).
#
# A recipe is a bash file sounds/<dir>/<name>.sh that builds <dir>/<name>. It runs in
# an empty scratch directory ($WORK) and must leave its result in $OUT_FILE, whose
# extension (.wav or .mp3) is the format the game loads.
#
# Everything is synthesised with sox at 44.1 kHz; notes are given as names (C4, F#5)
# or "R" for a rest, lengths in beats so that melodies read like a score.

RATE=44100

# --- Single sounds ---------------------------------------------------------------------

# tone FILE SECONDS "TYPE NOTE [TYPE NOTE...]" [sox effects...]
# Several TYPE NOTE pairs sound together (a chord, or a fundamental with overtones).
tone() {
  local file=$1 secs=$2 voices=$3
  shift 3
  local -a parts
  read -r -a parts <<<"$voices"
  local channels=$((${#parts[@]} / 2))
  sox -q -r "$RATE" -c "$channels" -n -b 16 "$file" synth "$secs" "${parts[@]}" remix - "$@"
}

# mix OUT IN... : sum the inputs (each keeps its own level).
mix() {
  local out=$1
  shift
  if [[ $# -eq 1 ]]; then cp "$1" "$out"; else sox -q -m "$@" "$out"; fi
}

# delayed OUT IN SECONDS : IN starting SECONDS later, for layering events in time.
delayed() { sox -q "$2" "$1" pad "$3" 0; }

# join OUT IN... : play the inputs one after the other.
join() {
  local out=$1
  shift
  sox -q "$@" "$out"
}

# --- Encoding ------------------------------------------------------------------------------

# finish IN [KBPS] : loudness-normalise IN, add a short tail fade and write $OUT_FILE
# in the format its extension names. Effects peak at -1 dBFS; music passes -3.
finish() {
  local in=$1 kbps=${2:-96} peak=${FINISH_PEAK:--1}
  sox -q "$in" -b 16 "$WORK/final.wav" gain -n "$peak"
  case $OUT_FILE in
    *.wav) cp "$WORK/final.wav" "$OUT_FILE" ;;
    *.mp3) lame --quiet --noreplaygain -b "$kbps" "$WORK/final.wav" "$OUT_FILE" ;;
    *) echo "unknown sound format: $OUT_FILE" >&2; return 1 ;;
  esac
}

# semitone NOTE : semitones from A4 (A4 = 0, C4 = -9, F#5 = 9), the "%n" form sox takes;
# a note already in that form passes through.
semitone() {
  local n=$1 base acc=0
  if [[ $n == %* ]]; then echo "${n#%}"; return 0; fi
  case ${n:0:1} in C) base=-9 ;; D) base=-7 ;; E) base=-5 ;; F) base=-4 ;; G) base=-2 ;; A) base=0 ;; B) base=2 ;;
    *) echo "bad note $n" >&2; return 1 ;; esac
  local rest=${n:1}
  case ${rest:0:1} in "#") acc=1; rest=${rest:1} ;; b) acc=-1; rest=${rest:1} ;; esac
  echo $((base + acc + (rest - 4) * 12))
}

# --- Sequencing -----------------------------------------------------------------------------

# Voices: each renders one note of a given length in seconds into a file, shaped so
# that consecutive notes joined end to end sound legato but never click.
#   voice_NAME FILE SECONDS NOTE

voice_pluck() { # bright plucked string: lead lines and arpeggios
  tone "$1" "$2" "pluck $3 sine $3" fade h 0.004 "$2" "$(awk -v d="$2" 'BEGIN{print d*0.7}')" gain -8
}
voice_bell() { # sine with a quieter octave and twelfth above: music-box lead
  local s
  s=$(semitone "$3")
  sox -q -r "$RATE" -c 3 -n -b 16 "$1" synth "$2" sine "%$s" sine "%$((s + 12))" sine "%$((s + 19))" \
    remix 1v0.8,2v0.3,3v0.12 fade l 0.003 "$2" "$(awk -v d="$2" 'BEGIN{print d*0.95}')" gain -4
}
voice_soft() { # rounded triangle lead for calm tunes
  tone "$1" "$2" "triangle $3" lowpass 2500 fade h 0.03 "$2" "$(awk -v d="$2" 'BEGIN{print d*0.5}')" gain -9
}
voice_bass() { # warm round bass
  tone "$1" "$2" "triangle $3 sine $3" lowpass 900 fade h 0.01 "$2" "$(awk -v d="$2" 'BEGIN{print d*0.4}')" gain -8
}
voice_pad() { # slow swelling chord bed; NOTE is a chord like C4+E4+G4
  local voices="" n
  for n in ${3//+/ }; do voices+="sine $n triangle $n "; done
  tone "$1" "$2" "$voices" lowpass 1800 tremolo 4 12 fade h "$(awk -v d="$2" 'BEGIN{print d*0.25}')" "$2" "$(awk -v d="$2" 'BEGIN{print d*0.35}')" gain -20
}
voice_brass() { # filtered saw: fanfare notes
  tone "$1" "$2" "sawtooth $3 square $3" lowpass 1600 fade h 0.02 "$2" "$(awk -v d="$2" 'BEGIN{print d*0.5}')" gain -14
}
voice_kick() { tone "$1" "$2" "sine 150:45" fade q 0.002 "$2" "$(awk -v d="$2" 'BEGIN{print (d > 0.3 ? 0.25 : d*0.8)}')" gain -4; }
voice_hat() { tone "$1" "$2" "whitenoise 0" gain -6 highpass 6000 fade q 0.001 "$2" "$(awk -v d="$2" 'BEGIN{print (d > 0.08 ? d - 0.04 : d*0.5)}')" gain -14; }
voice_snare() { tone "$1" "$2" "whitenoise 0 sine 190" bandpass 1800 1.2 fade q 0.001 "$2" "$(awk -v d="$2" 'BEGIN{print (d > 0.2 ? d - 0.12 : d*0.5)}')" gain -10; }

# sequence OUT BPM VOICE TOKEN... with TOKEN = NOTE:BEATS (or R:BEATS for a rest).
# Lengths are laid out on a sample grid from the running beat count, so voices of
# the same score stay in step however long the piece is. Identical notes are
# rendered once and reused.
sequence() {
  local out=$1 bpm=$2 voice=$3
  shift 3
  local cache="$WORK/notes_$voice"
  mkdir -p "$cache"
  local -a files=()
  local beat=0 tok note beats start end len f
  for tok in "$@"; do
    note=${tok%%:*}
    beats=${tok#*:}
    read -r start end < <(awk -v b="$beat" -v n="$beats" -v bpm="$bpm" -v r="$RATE" \
      'BEGIN{ s = int(b*60/bpm*r + 0.5); e = int((b+n)*60/bpm*r + 0.5); print s, e }')
    beat=$(awk -v b="$beat" -v n="$beats" 'BEGIN{print b+n}')
    len=$((end - start))
    f="$cache/${note//[#+]/s}_$len.wav"
    if [[ ! -f $f ]]; then
      if [[ $note == R ]]; then
        sox -q -r "$RATE" -c 1 -n -b 16 "$f" trim 0 "${len}s"
      else
        "voice_$voice" "$f.tmp.wav" "$(awk -v l="$len" -v r="$RATE" 'BEGIN{printf "%.6f", l/r}')" "$note"
        # pin the exact length: effects such as fade may shave a sample
        sox -q "$f.tmp.wav" "$f" pad 0 0.01 trim 0 "${len}s"
        rm -f "$f.tmp.wav"
      fi
    fi
    files+=("$f")
  done
  sox -q "${files[@]}" "$out"
}

# repeatTokens N TOKEN... : prints the tokens N times (for ostinatos and drum loops).
repeatTokens() {
  local n=$1 i
  shift
  for ((i = 0; i < n; i++)); do printf '%s ' "$@"; done
}

# arpeggio CHORD BEATS PATTERN : eighth-note broken chord over BEATS beats. CHORD is
# NOTE+NOTE+NOTE, PATTERN lists chord tone indices (0-based), cycled.
arpeggio() {
  local -a notes pat
  IFS='+' read -r -a notes <<<"$1"
  local beats=$2
  read -r -a pat <<<"$3"
  local steps i
  steps=$(awk -v b="$beats" 'BEGIN{print int(b*2 + 0.5)}')
  for ((i = 0; i < steps; i++)); do printf '%s:0.5 ' "${notes[${pat[$((i % ${#pat[@]}))]}]}"; done
}

# --- Shared pieces ---------------------------------------------------------------------------

# The harp glissando is used from two places in the resources; one definition keeps them alike.
harpFlourish() {
  sequence gliss.wav 900 pluck C4:1 D4:1 E4:1 G4:1 A4:1 C5:1 D5:1 E5:1 G5:1 A5:1 C6:1 D6:1 E6:1 G6:1 C7:20
  sequence ring.wav 900 bell R:10 C6:1 E6:1 G6:1 C7:20
  sox -q ring.wav ringQ.wav gain -6
  mix all.wav gliss.wav ringQ.wav
  sox -q -V1 all.wav out.wav pad 0 2 reverb 60 50 90 trim 0 2.2 fade t 0 2.2 0.7
  finish out.wav 80
}

# --- Accompaniment from a chord chart ------------------------------------------------------------
# A chart is a list of CHORD:BEATS tokens, CHORD being NOTE+NOTE+... from the bottom up.

# chartArpeggio PATTERN CHORD:BEATS... : broken-chord eighths over the chart.
chartArpeggio() {
  local pattern=$1 tok
  shift
  for tok in "$@"; do arpeggio "${tok%%:*}" "${tok#*:}" "$pattern"; done
}

# chartBass CHORD:BEATS... : the chord root in the bass octave (E2 to D#3), with the
# fifth on beat 3 of chords that last a whole bar or more.
chartBass() {
  local tok root beats
  for tok in "$@"; do
    root=$(semitone "${tok%%+*}")
    beats=${tok#*:}
    while ((root > -18)); do root=$((root - 12)); done
    while ((root < -29)); do root=$((root + 12)); done
    if awk -v b="$beats" 'BEGIN{exit !(b >= 4)}'; then
      printf '%%%d:2 %%%d:%s ' "$root" "$((root + 7))" "$(awk -v b="$beats" 'BEGIN{print b-2}')"
    else
      printf '%%%d:%s ' "$root" "$beats"
    fi
  done
}

# stereoMix OUT "FILE:GAIN_DB:PAN" ... : mixes mono stems into stereo; PAN from -1
# (left) to 1 (right).
stereoMix() {
  local out=$1 voices file g p l r i=0
  shift
  local -a stems=()
  for voices in "$@"; do
    IFS=: read -r file g p <<<"$voices"
    read -r l r < <(awk -v p="$p" 'BEGIN{a=(p+1)*3.14159265/4; printf "%.3f %.3f", cos(a)*1.414, sin(a)*1.414}')
    sox -q "$file" -c 2 "$WORK/stem$i.wav" gain "$g" remix 1v"$l" 1v"$r"
    stems+=("$WORK/stem$i.wav")
    i=$((i + 1))
  done
  mix "$out" "${stems[@]}"
}

# waitJobs : waits for the stems started with "&" in a recipe; fails if any failed.
waitJobs() {
  local p failed=0
  for p in $(jobs -p); do wait "$p" || failed=1; done
  return "$failed"
}
