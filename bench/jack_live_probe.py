#!/usr/bin/python3
"""Frame-exact load and latency probe for the live path over JACK
(python3-jack-client). It plays Note On / Note Off pairs on probe:out at
chosen frames and records the frame at which each message comes back on
probe:in, frames counted by the periods the probe has run.

  jack_live_probe.py SERVER latency COUNT INTERVAL [direct] [shift=N]
      COUNT messages INTERVAL frames apart (INTERVAL not a multiple of the
      period, so they fall on every offset of it). With "direct" the probe
      connects its own out to its in: the loop without quavette.
  jack_live_probe.py SERVER load NOTES_PER_SECOND SECONDS [shift=N]
      NOTES_PER_SECOND notes (a Note On and, 1000 frames later, its Note Off)
      evenly spread, for SECONDS.
With shift=N each answer is expected N semitones above the message that
caused it (a transpose). SERVER "default" joins the default server (under
pw-jack: PipeWire).

Waits until probe:out and probe:in are connected, then prints:
  sent N got M lost L latency min MIN median MED max MAX jitter J
(frames; jitter is max - min over the messages that came back), a line with
how many answers were at the minimum and a period or more after it, and
  other K
the messages that came back but answer none sent (an echo's repeats).
"""
import statistics
import sys
import time

try:
    import jack
except ImportError:
    sys.exit(77)


client_blocksize = [128]


def main():
    server, mode = sys.argv[1], sys.argv[2]
    if server == "default":
        client = jack.Client("probe", no_start_server=True)
    else:
        client = jack.Client("probe", servername=server, no_start_server=True)
    shift = 0
    for option in sys.argv[5:]:
        if option.startswith("shift="):
            shift = int(option[6:])
    out = client.midi_outports.register("out")
    inp = client.midi_inports.register("in")
    plan = []  # (frame after the base, bytes), in frame order
    got = []
    state = {"frames": 0, "next": 0, "armed": False, "base": 0}

    @client.set_process_callback
    def process(frames):
        start = state["frames"]
        state["frames"] += frames
        for offset, data in inp.incoming_midi_events():
            message = bytes(data)
            if message[0] < 0xF0:  # the clock's Start, Timing Clock and Stop aside
                got.append((start + offset, message))
        out.clear_buffer()
        if not state["armed"]:
            return
        i = state["next"]
        end = start + frames - state["base"]
        while i < len(plan) and plan[i][0] < end:
            out.write_midi_event(max(plan[i][0] + state["base"] - start, 0), plan[i][1])
            i += 1
        state["next"] = i

    client.activate()
    client_blocksize[0] = client.blocksize
    if mode == "latency" and "direct" in sys.argv[5:]:
        client.connect(out, inp)
    while not (out.number_of_connections > 0 and inp.number_of_connections > 0):
        time.sleep(0.01)
    time.sleep(0.5)
    # The plan is made first and its base taken after: a long plan takes the
    # probe longer to make than a few periods, and events planned in the past
    # would all leave in the first period, as if the loop had been slow.
    if mode == "latency":
        count, interval = int(sys.argv[3]), int(sys.argv[4])
        for i in range(count):
            key = 1 + (i // 2) % 120
            status = 0x90 if i % 2 == 0 else 0x80
            plan.append((i * interval, bytes([status, key, 100 if status == 0x90 else 0])))
    else:
        rate, seconds = int(sys.argv[3]), int(sys.argv[4])
        notes = rate * seconds
        spacing = client.samplerate / rate
        events = []
        for n in range(notes):
            frame = int(n * spacing)
            key = 1 + n % 120
            channel = n % 2  # channels 1 and 2: never the command channel
            events.append((frame, bytes([0x90 | channel, key, 100])))
            events.append((frame + 1000, bytes([0x80 | channel, key, 0])))
        events.sort(key=lambda e: e[0])
        plan.extend(events)
    state["base"] = state["frames"] + 8 * client.blocksize
    state["armed"] = True
    while state["next"] < len(plan):
        time.sleep(0.05)
    time.sleep(1.0)
    client.deactivate()
    client.close()

    # Pair each answer with the message it answers: the same bytes, in order.
    pending = {}
    for frame, data in plan:
        answer = bytes([data[0], data[1] + shift, data[2]])
        pending.setdefault(answer, []).append(frame + state["base"])
    taken = {}
    latencies = []
    other = 0
    for frame, data in got:
        frames = pending.get(data)
        k = taken.get(data, 0)
        if frames is None or k >= len(frames):
            other += 1
            continue
        taken[data] = k + 1
        latencies.append(frame - frames[k])
    lost = len(plan) - len(latencies)
    if latencies:
        low = min(latencies)
        at_low = sum(1 for l in latencies if l == low)
        later = sum(1 for l in latencies if l >= low + client_blocksize[0])
        print("sent %d got %d lost %d latency min %d median %d max %d jitter %d"
              % (len(plan), len(latencies), lost, low,
                 int(statistics.median(latencies)), max(latencies),
                 max(latencies) - low))
        print("  %d at the minimum, %d within a period after it, %d a period or more later"
              % (at_low, len(latencies) - at_low - later, later))
    else:
        print("sent %d got 0 lost %d" % (len(plan), lost))
    print("  other %d" % other)


main()
