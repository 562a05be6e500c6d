# Music track 2: clear and dreamy, D major in 3/4 at 80 bpm, 32 bars (ABAB'),
# a soft lead over harp-like broken chords; it comes to rest on the tonic.
BPM=80
chordsA=(D4+F#4+A4+D5:3 B3+D4+F#4+B4:3 G3+B3+D4+G4:3 A3+C#4+E4+A4:3
         D4+F#4+A4+D5:3 F#3+A3+C#4+F#4:3 G3+B3+D4+G4:3 A3+C#4+E4+A4:3)
chordsB=(G3+B3+D4+G4:3 A3+C#4+E4+A4:3 F#3+A3+C#4+F#4:3 B3+D4+F#4+B4:3
         G3+B3+D4+G4:3 A3+C#4+E4+A4:3 D4+F#4+A4+D5:3 D4+F#4+A4+D5:3)
chart=("${chordsA[@]}" "${chordsB[@]}" "${chordsA[@]}" "${chordsB[@]}")

melA="F#5:2 A5:1  B5:2 A5:0.5 F#5:0.5  G5:1.5 F#5:0.5 E5:1  E5:3
      F#5:2 A5:1  C#6:2 A5:1  B5:1 A5:1 G5:1  A5:3"
melB="D6:2 B5:1  C#6:2 A5:1  A5:1.5 F#5:0.5 C#6:1  B5:3
      G5:1 B5:1 D6:1  E6:1.5 D6:0.5 C#6:1  D6:3  A5:2 F#5:1"
melEnd="D6:2 B5:1  C#6:2 A5:1  A5:1.5 F#5:0.5 C#6:1  B5:3
        G5:1 B5:1 D6:1  E6:1.5 D6:0.5 C#6:1  D6:3  D6:3"
# the counter-melody joins for the second half
counter="R:48 A4:3 F#4:3 D4:3 C#4:3 A4:3 C#5:3 B4:3 A4:3 B4:3 C#5:3 A4:3 F#4:3 B4:3 C#5:3 A4:3 F#4:3"
# shellcheck disable=SC2086
sequence lead.wav "$BPM" soft $melA $melB $melA $melEnd &
# shellcheck disable=SC2086
sequence sparkle.wav "$BPM" bell $melA $melB $melA $melEnd &
# shellcheck disable=SC2086
sequence counter.wav "$BPM" bell $counter &
sequence pad.wav "$BPM" pad "${chart[@]}" &
# shellcheck disable=SC2046
sequence harp.wav "$BPM" pluck $(chartArpeggio "0 1 2 3 2 1" "${chart[@]}") &
# shellcheck disable=SC2046
sequence bass.wav "$BPM" bass $(chartBass "${chart[@]}") &
waitJobs
stereoMix mix.wav lead.wav:0:0 sparkle.wav:-14:0.2 counter.wav:-9:-0.5 harp.wav:-5:0.45 pad.wav:-1:-0.35 bass.wav:-6:0
sox -q mix.wav out.wav pad 0 2 reverb 60 50 90 fade t 0.05 0 2.5
FINISH_PEAK=-3 finish out.wav 128
