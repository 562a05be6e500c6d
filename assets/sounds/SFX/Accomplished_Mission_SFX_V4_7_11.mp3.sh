# Mission accomplished: a bouncy "ta-da" jingle ending on a full major chord.
sequence tune.wav 300 pluck C5:0.5 E5:0.5 G5:0.5 R:0.5 E5:0.5 G5:1 C6:6
sequence bell.wav 300 bell R:3.5 E6:1 G6:6
tone chord.wav 1.3 "sawtooth C4 sawtooth E4 sawtooth G4 sawtooth C5" lowpass 1500 fade h 0.03 1.3 1.0 gain -22
delayed chordLate.wav chord.wav 0.7
tone kick.wav 0.25 "sine 150:45" fade q 0.002 0.25 0.2 gain -8
delayed kickLate.wav kick.wav 0.7
mix all.wav tune.wav bell.wav chordLate.wav kickLate.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 45 50 70 trim 0 2.2 fade t 0 2.2 0.6
finish out.wav 80
