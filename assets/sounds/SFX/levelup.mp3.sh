# Level up: a brass call G-C-E-G climbing to a held high C over a rising bass.
sequence call.wav 260 brass G4:1 C5:1 E5:1 G5:1.5 E5:0.5 C6:6
sequence bass.wav 260 bass C3:2 G3:2 C4:7
sequence bell.wav 260 bell R:5 C6:1 E6:1 G6:4
tone chord.wav 1.4 "sawtooth C4 sawtooth E4 sawtooth G4" lowpass 1400 fade h 0.2 1.4 0.8 gain -24
delayed chordLate.wav chord.wav 1.15
mix all.wav call.wav bass.wav bell.wav chordLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 55 50 85 trim 0 2.5 fade t 0 2.5 0.6
finish out.wav 80
