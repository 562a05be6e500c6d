# Alert and unlock moments: a harp glissando up two octaves, ringing out.
harpFlourish
