# The mission choice screen: a sweeping upward glide that opens onto a sparkling chord.
tone sweep.wav 0.5 "sine 300:1200 triangle 450:1800" fade h 0.05 0.5 0.15 gain -12
sequence sparkle.wav 540 bell R:4 E6:1 G6:1 B6:1 D7:1 G7:8
tone chord.wav 1.2 "triangle G4 triangle B4 triangle D5 triangle G5" lowpass 2000 fade h 0.05 1.2 0.8 gain -18
delayed chordLate.wav chord.wav 0.45
mix all.wav sweep.wav sparkle.wav chordLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 55 50 80 trim 0 1.9 fade t 0 1.9 0.5
finish out.wav 64
