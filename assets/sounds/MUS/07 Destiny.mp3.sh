# Music track 3: adventurous, A minor at 112 bpm, 36 bars (intro, A, B, A, ending),
# a plucked lead doubled by soft brass over a light beat; it ends on the tonic.
BPM=112
Am=A3+C4+E4+A4 F=F3+A3+C4+F4 C=C4+E4+G4+C5 G=G3+B3+D4+G4 E=E3+G#3+B3+E4
intro=($Am:4 $F:4 $C:4 $G:4)
sectA=($Am:4 $F:4 $C:4 $G:4 $Am:4 $F:4 $C:4 $G:4)
sectB=($F:4 $G:4 $Am:4 $Am:4 $F:4 $G:4 $E:4 $E:4)
ending=($F:4 $G:4 $E:4 $Am:4 $F:4 $G:4 $Am:4 $Am:4)
chart=("${intro[@]}" "${sectA[@]}" "${sectB[@]}" "${sectA[@]}" "${ending[@]}")

melA="A4:1 C5:1 E5:1.5 D5:0.5  C5:2 A4:1 C5:1  G5:1.5 E5:0.5 C5:1 E5:1  D5:3 R:1
      A4:1 C5:1 E5:1 A5:1  A5:1.5 G5:0.5 F5:1 E5:1  E5:1 G5:1 C6:1.5 B5:0.5  B5:2 G5:1 D5:1"
melB="F5:1.5 E5:0.5 F5:1 A5:1  G5:1.5 F5:0.5 G5:1 B5:1  C6:2 B5:1 A5:1  E5:3 R:1
      A5:1 C6:1 F6:1.5 E6:0.5  D6:1 B5:1 G5:1 D6:1  E6:2 D6:1 B5:1  G#5:3 R:1"
melEnd="F5:1.5 E5:0.5 F5:1 A5:1  G5:1.5 F5:0.5 G5:1 B5:1  G#5:2 B5:1 E6:1  C6:2 A5:2
        A5:1 C6:1 F6:1 E6:1  D6:1 B5:1 G5:1 B5:1  A5:4  A5:2 R:2"
lead="R:16 $melA $melB $melA $melEnd"
# shellcheck disable=SC2086
sequence lead.wav "$BPM" pluck $lead &
# shellcheck disable=SC2086
sequence horn.wav "$BPM" brass $lead &
sequence pad.wav "$BPM" pad "${chart[@]}" &
# shellcheck disable=SC2046
sequence arp.wav "$BPM" pluck $(chartArpeggio "0 2 1 3 0 2 1 2" "${chart[@]}") &
# shellcheck disable=SC2046
sequence bass.wav "$BPM" bass $(chartBass "${chart[@]}") &
# the beat: hats from the top, kick and snare from bar 3, stopping on the last downbeat
# shellcheck disable=SC2046
sequence hats.wav "$BPM" hat $(repeatTokens 35 C4:0.5 C4:0.5 C4:0.5 C4:0.5 C4:0.5 C4:0.5 C4:0.5 C4:0.5) R:4 &
# shellcheck disable=SC2046
sequence kick.wav "$BPM" kick R:8 $(repeatTokens 33 C2:1 R:1 C2:0.5 C2:0.5 R:1) C2:1 R:3 &
# shellcheck disable=SC2046
sequence snare.wav "$BPM" snare R:8 $(repeatTokens 33 R:1 C4:1 R:1 C4:1) R:4 &
waitJobs
stereoMix mix.wav lead.wav:0:-0.2 horn.wav:-10:0.25 arp.wav:-8:0.45 pad.wav:-3:-0.4 bass.wav:-4:0 \
  hats.wav:-10:0.3 kick.wav:-5:0 snare.wav:-9:-0.1
sox -q mix.wav out.wav pad 0 1.5 reverb 35 50 60 fade t 0.02 0 2.0
FINISH_PEAK=-3 finish out.wav 128
