# Main menu appears: a bright quick arpeggio up a major chord, settling on a shimmer.
sequence arp.wav 480 pluck C5:1 E5:1 G5:1 C6:1 E6:6
sequence bell.wav 480 bell R:3 C6:1 G6:6
mix both.wav arp.wav bell.wav
sox -q -V1 both.wav out.wav pad 0 2 reverb 45 50 70 trim 0 1.4 fade t 0 1.4 0.4
finish out.wav 64
