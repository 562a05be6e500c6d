# A level chosen or a reward: a triumphant rising C major chord that blooms and holds.
sequence rise.wav 360 brass C4:1 G4:1 C5:1 E5:1 G5:8
sequence top.wav 360 bell R:4 C6:2 E6:2 G6:4
tone chord.wav 1.6 "sawtooth C4 sawtooth G4 sawtooth C5 sawtooth E5" lowpass 1400 fade h 0.35 1.6 0.8 gain -24
delayed chordLate.wav chord.wav 0.55
tone sub.wav 2.1 "sine C3" fade h 0.5 2.1 1.2 gain -18
mix all.wav rise.wav top.wav chordLate.wav sub.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 55 50 80 trim 0 2.3 fade t 0 2.3 0.5
finish out.wav 80
