# Measures a speech recording for the stock voice checks; prints one JSON object:
#   rms_db      level of the whole file (dB full scale, all channels)
#   peak        largest absolute sample
#   finite      every sample is a number
#   f0          median fundamental (Hz) over voiced frames, 0 when none were found
#   voiced      share of loud frames found voiced
#   band_low, band_high  share of the energy below 250 Hz and above 4 kHz
#   tail_db     level of LENGTH seconds starting BEFORE_END seconds before the end of the file,
#               relative to the level of the whole file (the room after the speech has ended)
# Usage: voiceanalysis.py FILE.wav [BEFORE_END LENGTH]
import json, struct, sys, wave
import numpy as np

def read_wav(path):
    data = open(path, 'rb').read()
    pos, fmt, rate, ch, bits, frames = 12, None, 0, 0, 0, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt, ch, rate = struct.unpack_from('<HHI', body, 0)
            bits = struct.unpack_from('<H', body, 14)[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack_from('<H', body, 24)[0]
        elif cid == b'data':
            frames = body
        pos += 8 + size + (size & 1)
    if fmt == 3:
        x = np.frombuffer(frames, dtype='<f4').astype(np.float64)
    elif fmt == 1 and bits == 16:
        x = np.frombuffer(frames, dtype='<i2').astype(np.float64) / 32768.0
    else:
        raise SystemExit('unsupported format %r/%r' % (fmt, bits))
    return x.reshape(-1, ch), rate

x, rate = read_wav(sys.argv[1])
tail = float(sys.argv[2]) if len(sys.argv) > 3 else 0.0
tail_len = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
finite = bool(np.all(np.isfinite(x)))
x = np.nan_to_num(x)
mono = x.mean(axis=1)

def db(v):
    return float(20 * np.log10(max(v, 1e-12)))

rms = np.sqrt(np.mean(x ** 2))
out = {'rms_db': db(rms), 'peak': float(np.max(np.abs(x))) if x.size else 0.0, 'finite': finite}

# Median fundamental: YIN difference function (computed through the FFT) with absolute threshold
# 0.15 and parabolic interpolation, over frames louder than 1/40 of the loudest.
n, hop = 2048, 512
lo, hi = int(rate / 1000), int(rate / 50)
w = n + hi
starts = range(0, len(mono) - w, hop)
levels = np.array([np.sqrt(np.mean(mono[s:s + n] ** 2)) for s in starts]) if len(starts) else np.zeros(0)
top = levels.max() if levels.size else 0.0
f0s, loud = [], 0
for s, level in zip(starts, levels):
    if top == 0 or level < top / 40:
        continue
    loud += 1
    f = mono[s:s + w]
    head = f[:n]
    size = 1 << int(np.ceil(np.log2(2 * w)))
    acf = np.fft.irfft(np.fft.rfft(f, size) * np.conj(np.fft.rfft(head, size)), size)[:hi + 1]
    sq = np.concatenate(([0.0], np.cumsum(f ** 2)))
    e0 = sq[n]
    et = sq[np.arange(hi + 1) + n] - sq[np.arange(hi + 1)]
    d = e0 + et - 2 * acf
    d[0] = 0
    c = np.cumsum(d[1:])
    dn = np.ones(hi + 1)
    dn[1:] = d[1:] * np.arange(1, hi + 1) / np.where(c == 0, 1, c)
    below = np.nonzero(dn[lo:hi] < 0.15)[0]
    if not below.size:
        continue
    t = lo + int(below[0])
    while t + 1 < hi and dn[t + 1] < dn[t]:
        t += 1
    a_, b_, e_ = dn[t - 1], dn[t], dn[t + 1]
    den = a_ - 2 * b_ + e_
    f0s.append(rate / (t + (0.5 * (a_ - e_) / den if den != 0 else 0.0)))
out['f0'] = float(np.median(f0s)) if f0s else 0.0
out['voiced'] = float(len(f0s) / max(1, loud))

power = np.abs(np.fft.rfft(mono)) ** 2
freqs = np.fft.rfftfreq(len(mono), 1.0 / rate)
total = power.sum() or 1.0
out['band_low'] = float(power[freqs < 250].sum() / total)
out['band_high'] = float(power[freqs > 4000].sum() / total)
if tail > 0:
    a = max(0, len(x) - int(tail * rate))
    t = x[a:a + max(1, int(tail_len * rate))]
    out['tail_db'] = db(np.sqrt(np.mean(t ** 2))) - out['rms_db']
print(json.dumps(out))
