# Refused action: a low, gentle two-note "nope" falling by a minor third.
sequence nope.wav 300 soft E4:1.4 R:0.2 C#4:3
tone hum.wav 1.0 "sine C#3" fade h 0.2 1.0 0.6 gain -26
mix both.wav nope.wav hum.wav
sox -q -V1 both.wav out.wav pad 0 2 reverb 20 50 40 trim 0 1.1 fade t 0 1.1 0.3
FINISH_PEAK=-5 finish out.wav 64
