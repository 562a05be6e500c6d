# Music track 1: a sweet, easy-going tune in C major at 96 bpm, 32 bars (AA'BA).
# The last bar lands on the tonic, so the rotation into the next track feels settled.
BPM=96
chordsA=(C4+E4+G4+C5:4 A3+C4+E4+A4:4 F3+A3+C4+F4:4 G3+B3+D4+G4:4
         C4+E4+G4+C5:4 A3+C4+E4+A4:4 D4+F4+A4+D5:2 G3+B3+D4+G4:2 C4+E4+G4+C5:4)
chordsB=(F3+A3+C4+F4:4 G3+B3+D4+G4:4 E4+G4+B4+E5:4 A3+C4+E4+A4:4
         F3+A3+C4+F4:4 G3+B3+D4+G4:4 C4+E4+G4+C5:4 G3+B3+D4+G4:4)
chart=("${chordsA[@]}" "${chordsA[@]}" "${chordsB[@]}" "${chordsA[@]}")

melA="E5:1 G5:1 C6:1.5 B5:0.5  A5:2 E5:2  F5:1 A5:1 C6:1 A5:1  G5:3 R:1
      E5:1 G5:1 C6:1.5 D6:0.5  E6:2 C6:1 A5:1  F5:1 A5:1 G5:1 B5:1  C6:3 R:1"
melA2="G5:0.5 E5:0.5 G5:1 C6:1 E6:1  D6:1 C6:1 A5:2  A5:0.5 C6:0.5 F6:1 E6:1 C6:1  D6:2 B5:1 G5:1
       E5:0.5 F5:0.5 G5:1 C6:1 E6:1  D6:1.5 C6:0.5 A5:2  A5:1 F5:1 D5:1 B4:1  C5:2 E5:1 G5:1"
melB="A5:1.5 G5:0.5 F5:1 A5:1  B5:1.5 A5:0.5 G5:1 D6:1  E6:2 B5:1 G5:1  C6:2 A5:2
      F5:1 A5:1 C6:1 F6:1  E6:1 D6:1 B5:1 G5:1  C6:1 E6:1 G6:1 E6:1  D6:2 B5:1 G5:1"
melEnd="E5:1 G5:1 C6:1.5 B5:0.5  A5:2 E5:2  F5:1 A5:1 C6:1 A5:1  G5:3 R:1
        E5:1 G5:1 C6:1.5 D6:0.5  E6:2 C6:1 A5:1  F5:1 A5:1 G5:1 B5:1  C6:4"
# shellcheck disable=SC2086
sequence lead.wav "$BPM" bell $melA $melA2 $melB $melEnd &
sequence pad.wav "$BPM" pad "${chart[@]}" &
# shellcheck disable=SC2046
sequence arp.wav "$BPM" pluck $(chartArpeggio "0 1 2 3 2 1 2 1" "${chart[@]}") &
# shellcheck disable=SC2046
sequence bass.wav "$BPM" bass $(chartBass "${chart[@]}") &
# shellcheck disable=SC2046
sequence shaker.wav "$BPM" hat $(repeatTokens 64 R:1 C4:0.5 C4:0.5) &
waitJobs
stereoMix mix.wav lead.wav:1:-0.15 arp.wav:-7:0.35 pad.wav:-2:-0.3 bass.wav:-5:0 shaker.wav:-12:0.5
sox -q mix.wav out.wav pad 0 1.5 reverb 45 50 75 fade t 0.05 0 2.0
FINISH_PEAK=-3 finish out.wav 128
