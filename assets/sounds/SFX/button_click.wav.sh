# Button press: a soft wooden tick, short enough to sit under fast tapping.
tone tick.wav 0.05 "sine 2400:700 sine 1200:500" fade q 0.0008 0.05 0.045 lowpass 5000
tone body.wav 0.05 "pinknoise 0" bandpass 1500 2 fade q 0.0005 0.05 0.048 gain -14
mix click.wav tick.wav body.wav
FINISH_PEAK=-4 finish click.wav
