#!/usr/bin/env python3
"""zelk-run's trace and --why, end to end.

usage: check_trace.py ZELK_RUN FIXTURES_DIR WORK_DIR

The trace of a message program against the program's own transcript (every delivery it prints
is one flow arrow, with exactly one start and one end, each inside a turn of the right
process); two runs with a fixed step give the same file; the file is complete JSON after
--steps, --timeout and Ctrl-C; --why names a known unanswered wait and a replaced message.
"""
import collections
import json
import os
import re
import signal
import subprocess
import sys
import time

zelk_run, fixtures, work = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(work, exist_ok=True)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(args, **kw):
    return subprocess.run([zelk_run] + args, capture_output=True, text=True, timeout=120, **kw)


def load(path):
    with open(path) as f:
        return json.load(f)


def events(trace, phase):
    return [e for e in trace["traceEvents"] if e["ph"] == phase]


def track_names(trace):
    return {e["tid"]: e["args"]["name"] for e in trace["traceEvents"]
            if e["ph"] == "M" and e["name"] == "thread_name"}


def inside_turn(trace, event):
    for t in events(trace, "X"):
        if t["tid"] == event["tid"] and t["ts"] <= event["ts"] <= t["ts"] + t["dur"]:
            return True
    return False


# --- the relay program: flows against the transcript ---
relay = os.path.join(fixtures, "relay.zl")
trace_path = os.path.join(work, "relay.json")
transcript_path = os.path.join(work, "relay.txt")
r = run(["--fixed-step", "20", "--timeout", "60", "--trace", trace_path, "--transcript", transcript_path, relay])
check(r.returncode == 0, "relay finishes (status %d: %s)" % (r.returncode, r.stderr))
trace = load(trace_path)
names = track_names(trace)
check(sorted(names.values()) == ["Relay #1", "Relay #2", "main #0"], "tracks named CLASS #SLOT: %s" % names)

# What the transcript says was delivered: (receiver's track name, value).
printed = collections.Counter()
relay_slot = {"21": "Relay #1", "22": "Relay #2"}
for line in open(transcript_path):
    m = re.match(r"relay (\d+) got (\d+)", line)
    if m:
        printed[(relay_slot[m.group(1)], int(m.group(2)))] += 1
    m = re.match(r"main got (\d+)", line)
    if m:
        printed[("main #0", int(m.group(1)))] += 1
check(sum(printed.values()) == 20, "the transcript shows 20 deliveries: %d" % sum(printed.values()))

starts = collections.Counter(e["id"] for e in events(trace, "s"))
ends = collections.Counter(e["id"] for e in events(trace, "f"))
check(all(n == 1 for n in starts.values()) and all(n == 1 for n in ends.values()),
      "each flow id has one start and one end")
check(set(starts) == set(ends), "every flow start has its end")
for e in events(trace, "s") + events(trace, "f"):
    check(inside_turn(trace, e), "flow %s %s lies in a turn of its track" % (e["ph"], e["id"]))
delivered = collections.Counter()
for e in events(trace, "f"):
    if e["name"].startswith("message "):
        delivered[(names[e["tid"]], int(e["name"].split()[1]))] += 1
check(delivered == printed, "flows match the transcript:\n  trace %s\n  transcript %s" % (delivered, printed))
sender = {e["id"]: names[e["tid"]] for e in events(trace, "s")}
for e in events(trace, "f"):
    if e["name"].startswith("message "):
        expected = "main #0" if names[e["tid"]] != "main #0" else "Relay"
        check(sender[e["id"]].startswith(expected), "message %s comes from %s" % (e["id"], sender[e["id"]]))
instants = [(names.get(e["tid"]), e["name"]) for e in events(trace, "i")]
check(instants.count(("main #0", "ended")) == 1, "main's end is marked")
check(("Relay #1", "created") in instants, "creation is marked")

again = os.path.join(work, "again.json")
run(["--fixed-step", "20", "--timeout", "60", "--trace", again, relay])
check(open(again).read() == open(trace_path).read(), "two runs with a fixed step give the same trace")

# --- a run-time error is marked with its line ---
failing = os.path.join(work, "failing.zl")
with open(failing, "w") as f:
    f.write("class main {\n  volatile int a, b;\n  int INIT() {\n    a = 1;\n    b = a / 0\n  }\n"
            "  int RUN() { }\n  int EVENT() { }\n}\n")
error_trace = os.path.join(work, "failing.json")
r = run(["--fixed-step", "20", "--trace", error_trace, failing])
check(r.returncode == 4, "the failing program ends through a run-time error (%d)" % r.returncode)
errors = [e for e in events(load(error_trace), "i") if e["name"].startswith("run-time error")]
check(len(errors) == 1 and "failing.zl:5" in errors[0]["args"].get("line", ""),
      "the error is marked with its source line: %s" % errors)

# --- complete after --steps, --timeout and Ctrl-C ---
crowd = os.path.join(fixtures, "..", "..", "..", "bench", "run", "crowd.zl")
for name, args in [("steps", ["--fixed-step", "20", "--steps", "5"]), ("timeout", ["--timeout", "0.5"])]:
    path = os.path.join(work, name + ".json")
    r = run(args + ["--trace", path, crowd])
    check(r.returncode == 3, "%s: stopped (%d)" % (name, r.returncode))
    try:
        check(len(events(load(path), "X")) > 0, "%s: the trace has turns" % name)
    except (ValueError, OSError) as e:
        check(False, "%s: the trace is complete JSON: %s" % (name, e))
path = os.path.join(work, "interrupted.json")
p = subprocess.Popen([zelk_run, "--trace", path, crowd], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
time.sleep(1.0)
p.send_signal(signal.SIGINT)
p.wait(timeout=60)
check(p.returncode == 130, "Ctrl-C: status 130 (%d)" % p.returncode)
try:
    load(path)
except (ValueError, OSError) as e:
    check(False, "Ctrl-C: the trace is complete JSON: %s" % e)

# --- --why on a known unanswered wait ---
r = run(["--fixed-step", "20", "--steps", "10", "--why", os.path.join(fixtures, "silent.zl")])
why = r.stderr
check("3 processes wait for a message that never came:" in why, "--why counts the waiting: " + why)
for expected in [r"Listener #1 \(RQ 30\) waits at .*silent.zl:6 in Listener.RUN since step 3",
                 r"Counter #2 \(RQ 31\) waits at .*silent.zl:13 in Counter.RUN since step 7",
                 r"main #0 \(RQ 1\) waits at .*silent.zl:25 in main.INIT since step 4",
                 r"1 message was replaced by a larger one before it was taken:\n  step 4: main #0 to Counter #2: 5\n"]:
    check(re.search(expected, why), "--why says /%s/:\n%s" % (expected, why))
r = run(["--fixed-step", "20", "--why", relay])
check("zelk-run: why: no process waits for a message, none was replaced" in r.stderr, "--why on a clean run: " + r.stderr)

sys.exit(1 if failures else 0)
