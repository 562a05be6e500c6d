# Mission accomplished and enough XP for the next level: the jingle grows into a fanfare.
sequence tune.wav 330 brass C5:0.5 E5:0.5 G5:0.5 C6:1.5 G5:0.5 C6:0.5 E6:8
sequence bell.wav 330 bell R:4 G6:1 C7:1 E7:6
tone chord.wav 1.8 "sawtooth C4 sawtooth G4 sawtooth C5 sawtooth E5 sawtooth G5" lowpass 1700 fade h 0.3 1.8 1.0 gain -24
delayed chordLate.wav chord.wav 0.65
tone roll.wav 0.6 "whitenoise 0" bandpass 2000 1 fade h 0.55 0.6 0.05 gain -26
delayed rollLate.wav roll.wav 0.1
mix all.wav tune.wav bell.wav chordLate.wav rollLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 55 50 85 trim 0 2.5 fade t 0 2.5 0.6
finish out.wav 80
