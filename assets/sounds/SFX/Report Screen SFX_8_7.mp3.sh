# Mission picked / report opened: a short happy jingle, up and back to the tonic.
sequence tune.wav 420 pluck G5:1 C6:1 E6:1 D6:1 C6:1 G6:5
sequence bell.wav 420 bell R:5 E6:5
tone bass.wav 0.9 "triangle C4 triangle G4" lowpass 1000 fade h 0.05 0.9 0.5 gain -20
delayed bassLate.wav bass.wav 0.65
mix all.wav tune.wav bell.wav bassLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 40 50 60 trim 0 1.6 fade t 0 1.6 0.4
finish out.wav 64
