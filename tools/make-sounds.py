#!/usr/bin/env python3
"""Writes the start and stop sounds of a dictation as small 16-bit PCM mono WAV files.

    tools/make-sounds.py [FOLDER]     (default: src/app/session/sounds)

The sounds are synthesised, so the app ships nothing it did not make, and the output is
the same bytes on every run: the committed files can be checked against this script.
Standard library only.
"""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100


def envelope(t, attack, decay):
    """A quick rise, then an exponential fall: how a struck or plucked thing sounds."""
    rise = min(1.0, t / attack)
    return rise * math.exp(-t / decay)


def start_sound():
    """A high, bright tink: a struck bell's fundamental with one inharmonic partial."""
    length = 0.12
    samples = []
    for i in range(int(length * RATE)):
        t = i / RATE
        tone = (math.sin(2 * math.pi * 2093.0 * t)
                + 0.35 * math.sin(2 * math.pi * 2093.0 * 2.76 * t) * math.exp(-t / 0.012))
        samples.append(0.45 * envelope(t, 0.002, 0.03) * tone)
    return samples


def stop_sound():
    """A soft, low pop: a short tone whose pitch falls quickly."""
    length = 0.09
    samples = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        frequency = 180.0 + 420.0 * math.exp(-t / 0.015)
        phase += 2 * math.pi * frequency / RATE
        samples.append(0.6 * envelope(t, 0.001, 0.018) * math.sin(phase))
    return samples


def fade_out(samples, count=64):
    """Ends on silence, so the last sample leaves no click."""
    n = len(samples)
    for k in range(min(count, n)):
        samples[n - 1 - k] *= k / count
    return samples


def write(path, samples):
    frames = b"".join(
        struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in fade_out(samples))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    root = Path(__file__).resolve().parent.parent
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/app/session/sounds"
    folder.mkdir(parents=True, exist_ok=True)
    write(folder / "start.wav", start_sound())
    write(folder / "stop.wav", stop_sound())


if __name__ == "__main__":
    main()
