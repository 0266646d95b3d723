#!/usr/bin/env python3
"""The picture against the sound, end to end, as the desktop shows them.

Plays the show (and, first, the reference program) on the X server and
sound server it is given, records the middle of the screen and the sound
server's null sink with one ffmpeg (both timed by its clock), and prints per
flash of the show the picture-to-sound offset: when the sound of the flash's
show time was heard less when the flash reached the screen, less the same
for the reference, whose flash and click are one instant (the recorder's own
offset). Positive: the picture comes early.

    bash tools/x-session.sh bash tools/pulse-session.sh build/sync \\
        python3 bench/sync/sync_bench.py build/release [--latency default,120] [--show SECONDS]

--show SECONDS plays only that much of the show (its flashes before then);
--program runs another build of the show (a folder holding tusse and its data).
"""
import argparse
import array
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100
# The show's flashes (show seconds): the first object scene's three, the
# second scene's opening wobble and greets, the closing scene's.
FLASHES = [25.55, 38.35, 44.75, 51.0, 63.9, 76.8]
BIN = 44  # samples in an envelope bin: 1 ms


RECORDER = None  # bench/sync/sync_record in the build


def record_start(folder):
    return subprocess.Popen([RECORDER, folder], stdin=subprocess.PIPE)


def record_stop(recorder, folder):
    recorder.stdin.write(b"q")
    recorder.stdin.close()
    recorder.wait(timeout=30)
    with open(os.path.join(folder, "screen.txt")) as f:
        frames = [(float(t), float(y)) for t, y in (line.split() for line in f)]
    with open(os.path.join(folder, "sound.txt")) as f:
        arrivals = [(int(n), float(t)) for n, t in (line.split() for line in f)]
    sound = array.array("h")
    with open(os.path.join(folder, "sound.raw"), "rb") as f:
        sound.frombytes(f.read())
    return frames, (sound_clock(arrivals), sound)


def sound_clock(arrivals):
    """When each recorded sample was heard: a line through the earliest
    arrivals of each second (each piece comes late by however long the
    recorder waited; the sink's rate is not quite 44100 a second of the
    machine's clock)."""
    lows = {}
    for frames, at in arrivals:
        second = frames // RATE
        delay = at - frames / RATE
        if second not in lows or delay < lows[second][1]:
            lows[second] = (frames, delay)
    points = sorted(lows.values())[1:] or sorted(lows.values())
    if len(points) < 2:
        frames, delay = points[0]
        return lambda n: delay + n / RATE
    mean_x = sum(x for x, _ in points) / len(points)
    mean_y = sum(y for _, y in points) / len(points)
    slope = sum((x - mean_x) * (y - mean_y) for x, y in points) / sum((x - mean_x) ** 2 for x, _ in points)
    return lambda n: mean_y + slope * (n - mean_x) + n / RATE


def decode(path):
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(RATE), "-"],
                         capture_output=True, check=True).stdout
    return array.array("h", pcm)


def envelope(samples, size):
    return [sum(abs(s) for s in samples[i:i + size]) / size for i in range(0, len(samples) - size + 1, size)]


def best_lag(ref, rec, lags):
    """The lag (in bins) at which rec[lag + i] looks most like ref[i]."""
    mean_ref = sum(ref) / len(ref)
    ref = [r - mean_ref for r in ref]
    best, best_score = None, None
    for lag in lags:
        if lag < 0 or lag + len(ref) > len(rec):
            continue
        piece = rec[lag:lag + len(ref)]
        mean = sum(piece) / len(piece)
        score = sum(r * (p - mean) for r, p in zip(ref, piece))
        norm = sum((p - mean) ** 2 for p in piece) ** 0.5 or 1.0
        score /= norm
        if best_score is None or score > best_score:
            best, best_score = lag, score
    return best


def flash_onset(frames, around, half_width=0.4, least_jump=40.0):
    """When the screen first reached halfway up to a flash near `around`."""
    window = [(t, y) for t, y in frames if around - half_width <= t <= around + half_width]
    if len(window) < 10:
        return None
    top = max(y for _, y in window)
    base = min(y for t, y in window if t <= around) if any(t <= around for t, _ in window) else window[0][1]
    if top - base < least_jump:
        return None
    for t, y in window:
        if y >= (top + base) / 2:
            return t
    return None


def spread(values):
    return (max(values) - min(values)) if values else float("nan")


def summary(name, offsets):
    if not offsets:
        print(f"{name}: no events found")
        return
    print(f"{name}: median {statistics.median(offsets) * 1000:+.1f} ms, mean {statistics.mean(offsets) * 1000:+.1f} ms, "
          f"spread {spread(offsets) * 1000:.1f} ms (min {min(offsets) * 1000:+.1f}, max {max(offsets) * 1000:+.1f}), "
          f"{len(offsets)} events")


def run_recorded(command, cwd, env, seconds, folder, end_signals=2):
    recorder = record_start(folder)
    time.sleep(0.5)
    program = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, text=True)
    output = None
    try:
        output, _ = program.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        # The show: once as closing the window, once more for its goodbye box.
        for _ in range(end_signals):
            program.send_signal(signal.SIGTERM)
            time.sleep(0.3)
        try:
            output, _ = program.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            output, _ = program.communicate()
    time.sleep(0.5)
    frames, sound = record_stop(recorder, folder)
    return output, frames, sound


def reference_offset(build, env, folder):
    """The recorder's own offset: the click's onset less the flash's, median of the reference's events."""
    _, frames, (heard_at, audio) = run_recorded([os.path.join(build, "bench/sync/sync_reference"), "8"], build, env,
                                                 60, folder)
    offsets = []
    silence = 0
    for i, s in enumerate(audio):
        if abs(s) > 8000 and silence > RATE // 4:
            heard = heard_at(i)
            seen = flash_onset(frames, heard, 0.3)
            if seen is not None:
                offsets.append(heard - seen)
                print(f"  click at {heard:8.3f} s, flash at {seen:8.3f} s")
            silence = 0
        elif abs(s) <= 8000:
            silence += 1
    summary("  reference (recorder's own offset)", offsets)
    return statistics.median(offsets) if offsets else None


def show_offsets(program_dir, env, seconds, folder, soundtrack, recorder_offset):
    _, frames, (heard_at, audio) = run_recorded([os.path.join(program_dir, "tusse")], program_dir, env, seconds, folder)
    # Where the show's soundtrack lies in the recording: 10 ms bins over
    # its first 20 s against the recording's first 40 s, then 1 ms bins
    # around each flash.
    coarse = 441
    ref_coarse = envelope(soundtrack[:20 * RATE], coarse)
    rec_coarse = envelope(audio[:40 * RATE], coarse)
    start_bin = best_lag(ref_coarse, rec_coarse, range(0, len(rec_coarse) - len(ref_coarse)))
    if start_bin is None:
        print("  the soundtrack was not found in the recording")
        return []
    start = start_bin * coarse  # recording sample at show time 0, within 10 ms
    offsets = []
    for t in FLASHES:
        if t + 1.0 > seconds:
            continue
        at = int(t * RATE)
        ref = envelope(soundtrack[at - RATE // 4:at + RATE // 4], BIN)
        guess = start + at - RATE // 4
        rec = envelope(audio[guess - 60 * BIN:guess + RATE // 2 + 60 * BIN], BIN)
        lag = best_lag(ref, rec, range(0, 121))
        if lag is None:
            print(f"  {t:6.2f} s: sound not found")
            continue
        heard = heard_at(guess + (lag - 60) * BIN + RATE // 4)
        seen = flash_onset(frames, heard)
        if seen is None:
            print(f"  {t:6.2f} s: flash not found")
            continue
        offset = heard - seen - recorder_offset
        print(f"  {t:6.2f} s: picture-to-sound {offset * 1000:+7.1f} ms")
        offsets.append(offset)
    summary("  show", offsets)
    return offsets


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--latency", default="default,120")
    parser.add_argument("--show", type=float, default=92.0)
    parser.add_argument("--program", default=None)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ or "PULSE_SERVER" not in os.environ:
        sys.exit("run under tools/x-session.sh and tools/pulse-session.sh")
    build = os.path.abspath(args.build)
    global RECORDER
    RECORDER = os.path.join(build, "bench/sync/sync_record")
    program_dir = os.path.abspath(args.program or os.path.join(build, "stage"))
    soundtrack = decode(os.path.join(program_dir, "data", "doviror.ogg"))
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for latency in args.latency.split(","):
            env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio")
            env.pop("PULSE_LATENCY_MSEC", None)
            if latency != "default":
                env["PULSE_LATENCY_MSEC"] = latency
            print(f"latency {latency}:")
            recorder = reference_offset(build, env, folder)
            if recorder is None:
                print("  no reference events: nothing measured")
                continue
            results[latency] = show_offsets(program_dir, env, args.show, folder, soundtrack, recorder)
    for latency, offsets in results.items():
        summary(f"latency {latency}", offsets)
    return 0


if __name__ == "__main__":
    sys.exit(main())
