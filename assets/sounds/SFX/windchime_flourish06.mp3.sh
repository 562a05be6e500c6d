# A screen about to appear: wind chimes running up a pentatonic scale, a little uneven
# in time as real chimes are, ringing into a soft tail.
sequence chimes.wav 600 bell C6:1 D6:0.8 E6:1.1 G6:0.9 A6:1 C7:1.2 D7:0.9 E7:10
sequence echo.wav 600 bell R:2.5 G6:1 A6:1.1 C7:0.9 E7:10
sox -q echo.wav echoQ.wav gain -8
mix all.wav chimes.wav echoQ.wav
sox -q -V1 all.wav out.wav pad 0 2 reverb 70 40 100 trim 0 2.0 fade t 0 2.0 0.7
finish out.wav 64
