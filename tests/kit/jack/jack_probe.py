#!/usr/bin/python3
"""A JACK MIDI peer for the kit's tests and benchmarks, frame-exact through
python3-jack-client. It prints one line per fact on standard output and ends
on SIGTERM or when its work is done.

  jack_probe.py SERVER CLIENT ports
      registers devices for the device list: a physical output with an alias,
      a plain output, an input with a pretty name, two inputs sharing one;
      prints "ready".
  jack_probe.py SERVER CLIENT listen
      records every message reaching CLIENT:in; on SIGTERM prints
      "got FRAME HEX..." for each (FRAME: the frame of its arrival, counted
      by the periods the probe has run).
  jack_probe.py SERVER CLIENT ping COUNT INTERVAL [SPREAD]
      once CLIENT:out and CLIENT:in are both connected, sends COUNT Note On
      messages INTERVAL frames apart (each moved by i*37 % SPREAD frames so
      that they fall on every offset of a period), records what comes back on
      CLIENT:in, then prints "sent FRAME HEX" and "got FRAME HEX" lines.
      With QUAVETTE_PROBE_START=PATH it also waits, once connected, until
      PATH exists (the other side has started what it measures).
  jack_probe.py SERVER CLIENT send HEX...
      a second after CLIENT:out and CLIENT:in are both connected (the other
      side has started by then), sends each message (its bytes in hex, as
      "92303c") 2400 frames after the one before, prints "sent all", records
      what comes back on CLIENT:in and prints it as in listen on SIGTERM.
  jack_probe.py SERVER CLIENT burst COUNT
      once CLIENT:out is connected, sends COUNT Note On messages in one
      period, prints "sent COUNT" and waits for SIGTERM.
Exit status 77 when python3-jack-client is missing or no server answers.
"""
import os
import signal
import subprocess
import sys
import threading
import time

try:
    import jack
except ImportError:
    sys.exit(77)

PRETTY = "http://jackaudio.org/metadata/pretty-name"


def main():
    server, name, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        client = jack.Client(name, servername=server, no_start_server=True)
    except jack.JackError:
        sys.exit(77)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    if mode == "ports":
        phys = client.midi_outports.register("phys_out", is_physical=True, is_terminal=True)
        phys.set_alias("usb-keyboard:Midi Through Port-0 with a long alias")
        client.midi_outports.register("plain_out")
        pretty = client.midi_inports.register("pretty_in")
        # Two ports carrying one pretty name (as a name set for a port of
        # another server may stand on ours): neither is shown by it.
        twins = [client.midi_inports.register(n) for n in ("twin_a", "twin_b")]
        client.activate()
        env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
        # The metadata store is shared by every server on the machine and
        # refuses now and then while others use it: set until it holds.
        for _ in range(50):
            subprocess.run(["jack_property", "-s", "--port", name + ":pretty_in", PRETTY,
                            "Pretty Synth"], check=False, capture_output=True, env=env)
            for twin in ("twin_a", "twin_b"):
                subprocess.run(["jack_property", "-s", "--port", name + ":" + twin, PRETTY,
                                "Shared Name"], check=False, capture_output=True, env=env)
            value = jack.get_property(pretty.uuid, PRETTY)
            shared = [jack.get_property(t.uuid, PRETTY) for t in twins]
            if value is not None and value[0] == b"Pretty Synth" and all(
                    v is not None and v[0] == b"Shared Name" for v in shared):
                break
            time.sleep(0.1)
        print("ready", flush=True)
        stop.wait()
        client.deactivate()
        client.close()
        return

    out = client.midi_outports.register("out")
    inp = client.midi_inports.register("in")
    got = []
    sent = []
    plan = []
    state = {"armed": False, "burst": 0, "frames": 0}

    @client.set_process_callback
    def process(frames):
        # Frames counted by periods run, as the kit and jack_midiseq count
        # them (the server's frame time jumps when its cycles are late).
        start = state["frames"]
        state["frames"] += frames
        for offset, data in inp.incoming_midi_events():
            got.append((start + offset, bytes(data)))
        out.clear_buffer()
        if state["burst"] > 0:
            for i in range(state["burst"]):
                out.write_midi_event(0, bytes([0x90, 1 + i % 120, 64]))
            sent.append((start, state["burst"]))
            state["burst"] = 0
        if not state["armed"]:
            return
        while plan and plan[0][0] < start + frames:
            frame, data = plan.pop(0)
            offset = max(frame - start, 0)
            out.write_midi_event(offset, data)
            sent.append((start + offset, data))

    client.activate()

    def wait_connected(ports):
        while not stop.is_set() and not all(p.number_of_connections > 0 for p in ports):
            time.sleep(0.01)

    if mode == "listen":
        print("ready", flush=True)
        stop.wait()
    elif mode == "ping":
        count, interval = int(sys.argv[4]), int(sys.argv[5])
        spread = int(sys.argv[6]) if len(sys.argv) > 6 else client.blocksize
        wait_connected([out, inp])
        start = os.environ.get("QUAVETTE_PROBE_START")
        while start and not os.path.exists(start) and not stop.is_set():
            time.sleep(0.01)
        time.sleep(0.05)
        base = state["frames"] + 4 * client.blocksize
        for i in range(count):
            plan.append((base + i * interval + (i * 37) % spread, bytes([0x90, 1 + i % 120, 100])))
        state["armed"] = True
        while plan and not stop.is_set():
            time.sleep(0.01)
        time.sleep(0.2)
    elif mode == "send":
        wait_connected([out, inp])
        time.sleep(1.0)
        base = state["frames"] + 4 * client.blocksize
        for i, text in enumerate(sys.argv[4:]):
            plan.append((base + 2400 * i, bytes.fromhex(text)))
        state["armed"] = True
        while plan and not stop.is_set():
            time.sleep(0.01)
        print("sent all", flush=True)
        stop.wait()
    elif mode == "burst":
        wait_connected([out])
        time.sleep(0.05)
        state["burst"] = int(sys.argv[4])
        while state["burst"] and not stop.is_set():
            time.sleep(0.01)
        print("sent %d" % sent[0][1], flush=True)
        stop.wait()
    # Told before the client leaves (a loaded PipeWire daemon may hold the
    # leaving up until the probe is killed), once a period has run disarmed:
    # nothing is sent after the lines are printed.
    state["armed"] = False
    state["burst"] = 0
    frames = state["frames"]
    for _ in range(200):
        if state["frames"] != frames:
            break
        time.sleep(0.005)
    for frame, data in list(sent):
        if isinstance(data, bytes):
            print("sent %d %s" % (frame, data.hex()))
    for frame, data in list(got):
        print("got %d %s" % (frame, data.hex()))
    sys.stdout.flush()
    client.deactivate()
    client.close()


main()
