# Suggestion accepted: a warm rising F major arpeggio with a sparkle on top.
sequence rise.wav 400 bell F4:1 A4:1 C5:1 F5:1 A5:1 C6:6
sequence under.wav 400 pluck R:2 F4:1 C5:1 F5:6
tone pad.wav 1.5 "triangle F4 triangle A4 triangle C5" lowpass 1600 fade h 0.4 1.5 0.7 gain -24
delayed padLate.wav pad.wav 0.3
mix all.wav rise.wav under.wav padLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 50 50 75 trim 0 1.8 fade t 0 1.8 0.5
finish out.wav 80
