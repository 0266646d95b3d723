#!/usr/bin/env python3
"""The picture against the sound, end to end, as the desktop shows them.

Plays the show (and, first, the reference program) on the X server and
sound server it is given, records the middle of the screen and the sound
server's null sink with one ffmpeg (both timed by its clock), and prints per
flash of the show the picture-to-sound offset: when the sound of the flash's
show time was heard less when the flash reached the screen, less the same
for the reference, whose flash and click are one instant (the recorder's own
offset). Positive: the picture comes early.

    bash tests/scripts/x-session.sh bash tests/scripts/pulse-session.sh build/sync \\
        python3 bench/sync/sync_bench.py build/release [--latency default,120] [--show SECONDS]

--show SECONDS plays only that much of the show (its flashes before then);
--program runs another build of the show (a folder holding tusse and its data);
with --wine WINE, the folder's tusse.exe under tests/scripts/wine-session.sh.
--probe plays the reference's clicks through the show's sound device instead,
flashed by its play cursor (the show's clock without the show's frames):
--check LOW,HIGH then holds the median offset (tests/show runs it so).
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


def run_recorded(command, cwd, env, seconds, folder, show=False):
    recorder = record_start(folder)
    time.sleep(0.5)
    # Not the show's standard output: its display-mode guard keeps it open.
    program = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL)
    try:
        program.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        if show:
            # It ends as when its window is closed, then says goodbye in a
            # box, which Return takes away.
            program.send_signal(signal.SIGTERM)
            for _ in range(40):
                if program.poll() is not None:
                    break
                subprocess.run(["xdotool", "key", "Return"], stderr=subprocess.DEVNULL)
                time.sleep(0.25)
        if program.poll() is None:
            program.kill()
        program.wait()
    time.sleep(0.5)
    return record_stop(recorder, folder)


def click_offsets(command, cwd, env, folder, seconds=60):
    """Each click's onset in the recording less the flash's that came with it."""
    frames, (heard_at, audio) = run_recorded(command, cwd, env, seconds, folder)
    offsets = []
    silence = 0
    for i, s in enumerate(audio):
        if abs(s) > 8000 and silence > RATE // 4:
            heard = heard_at(i)
            seen = flash_onset(frames, heard, 0.3)
            if seen is not None:
                offsets.append(heard - seen)
            silence = 0
        elif abs(s) <= 8000:
            silence += 1
    return offsets


def reference_offset(build, env, folder, clicks=8):
    """The recorder's own offset: the median of the reference's events."""
    offsets = click_offsets([os.path.join(build, "bench/sync/sync_reference"), str(clicks)], build, env, folder)
    summary("  reference (the recorder's own offset)", offsets)
    return statistics.median(offsets) if offsets else None


def probe_offsets(build, env, folder, recorder_offset, clicks=8):
    """The reference's clicks through the show's sound device, flashed by its play cursor."""
    offsets = click_offsets([os.path.join(build, "bench/sync/sync_reference"), "--clock", str(clicks)], build, env,
                            folder)
    offsets = [o - recorder_offset for o in offsets]
    for o in offsets:
        print(f"  click: picture-to-sound {o * 1000:+7.1f} ms")
    summary("  clicks by the show's clock", offsets)
    return offsets


def show_offsets(command, program_dir, env, seconds, folder, soundtrack, recorder_offset):
    frames, (heard_at, audio) = run_recorded(command, program_dir, env, seconds, folder, show=True)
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
        # The frame before the flash's: how long the screen stood before it.
        changes = [b for (a, ya), (b, yb) in zip(frames, frames[1:]) if b < seen and abs(yb - ya) > 0.2]
        stood = seen - changes[-1] if changes else float("nan")
        edge = " (the sound found at the search's edge)" if lag in (0, 120) else ""
        print(f"  {t:6.2f} s: picture-to-sound {offset * 1000:+7.1f} ms (the frame before stood {stood * 1000:.0f} ms)"
              + edge)
        offsets.append(offset)
    summary("  show", offsets)
    return offsets


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--latency", default="default,120")
    parser.add_argument("--show", type=float, default=92.0)
    parser.add_argument("--program", default=None)
    parser.add_argument("--wine", default=None, metavar="WINE",
                        help="run the folder's tusse.exe with this wine (under tests/scripts/wine-session.sh)")
    parser.add_argument("--probe", action="store_true",
                        help="the reference's clicks through the show's device instead of the show")
    parser.add_argument("--reference", default=None, help="the build whose sync_reference --clock is run (--probe)")
    parser.add_argument("--clicks", type=int, default=8, help="clicks of the reference, and of the probe")
    parser.add_argument("--check", default=None, metavar="LOW,HIGH",
                        help="exit with 1 unless every latency's median offset lies between LOW and HIGH ms")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ or "PULSE_SERVER" not in os.environ:
        sys.exit("run under tests/scripts/x-session.sh and tests/scripts/pulse-session.sh")
    build = os.path.abspath(args.build)
    global RECORDER
    RECORDER = os.path.join(build, "bench/sync/sync_record")
    program_dir = os.path.abspath(args.program or os.path.join(build, "stage"))
    soundtrack = [] if args.probe else decode(os.path.join(build, "stage", "data", "doviror.ogg"))
    show = [args.wine, "tusse.exe"] if args.wine else [os.path.join(program_dir, "tusse")]
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for latency in args.latency.split(","):
            env = dict(os.environ, SDL_AUDIODRIVER="pulseaudio")
            env.pop("PULSE_LATENCY_MSEC", None)
            if latency != "default":
                env["PULSE_LATENCY_MSEC"] = latency
            print(f"latency {latency}:")
            recorder = reference_offset(build, env, folder, args.clicks)
            if recorder is None:
                print("  no reference events: nothing measured")
                continue
            if args.probe:
                results[latency] = probe_offsets(os.path.abspath(args.reference or build), env, folder, recorder,
                                                 args.clicks)
            else:
                results[latency] = show_offsets(show, program_dir, env, args.show, folder, soundtrack, recorder)
    for latency, offsets in results.items():
        summary(f"latency {latency}", offsets)
    if args.check is not None:
        low, high = (float(v) for v in args.check.split(","))
        for latency in args.latency.split(","):
            offsets = results.get(latency)
            if len(offsets or []) < 3:
                print(f"latency {latency}: fewer than 3 events measured")
                return 1
            median = statistics.median(offsets) * 1000
            if not low <= median <= high:
                print(f"latency {latency}: the median offset {median:+.1f} ms is outside {low:+.0f} to {high:+.0f} ms")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
