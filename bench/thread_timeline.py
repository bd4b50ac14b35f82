#!/usr/bin/env python3
"""Timeline of a program's threads from perf samples, for bench/stepping_bench.sh.

    thread_timeline.py PERF_SCRIPT_OUTPUT PROGRAM_NAME FROM_MS TO_MS [MARK_MS=LABEL ...]

Reads `perf script -F comm,tid,time,ip,sym,dso` output of a run recorded with a call graph and
`-k CLOCK_MONOTONIC`, so that sample times are CLOCK_MONOTONIC like the probe's. Each sample is
named by the innermost frame in PROGRAM_NAME's own binary (what our code was doing; the library
the sample landed in when none is ours); consecutive samples of a thread with the same name make
one span. Prints the spans between FROM_MS and TO_MS in time order, in milliseconds from FROM_MS:
start, wall time, time on a CPU (one sample a millisecond), the thread, the name and the functions
most samples landed in; with the marks (the keys and the picture on screen) among them.
"""
import collections
import os
import re
import sys

HEADER = re.compile(r"^(\S.*?)\s+(\d+)\s+(\d+\.\d+):")
FRAME = re.compile(r"^\s+([0-9a-f]+)\s+(.*?)\s+\((.*)\)$")
# Samples come every millisecond while the thread runs; on a busy machine a working thread also
# waits for a CPU (tens of milliseconds here), so only a longer gap ends a span.
GAP_MS = 100


def short(symbol):
    """A C++ name without its arguments and namespaces, enough to read in one line."""
    symbol = re.sub(r"\+0x[0-9a-f]+$", "", symbol).replace("(anonymous namespace)::", "")
    depth, out = 0, []
    for c in symbol:  # drop template and argument lists
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0:
            out.append(c)
    name = "".join(out).strip()
    return "::".join(name.split("::")[-2:]) or symbol


def samples(path, program):
    """(time_ms, thread, own_frame, leaf_library, leaf_symbol) per sample."""
    sample = None
    with open(path, errors="replace") as f:
        for line in f:
            header = HEADER.match(line)
            if header:
                if sample:
                    yield sample
                sample = [float(header.group(3)) * 1e3, f"{header.group(1)}/{header.group(2)}", None, None, None]
                continue
            frame = FRAME.match(line)
            if not frame or not sample:
                continue
            symbol, library = frame.group(2), os.path.basename(frame.group(3))
            if sample[3] is None:
                sample[3], sample[4] = library, short(symbol)
            if sample[2] is None and library == program and symbol != "[unknown]":
                sample[2] = short(symbol)
    if sample:
        yield sample


def spans(all_samples):
    """Per thread, runs of samples with the same name; each (start, end, thread, name, leaves)."""
    out, open_spans = [], {}
    for t, thread, own, library, leaf in sorted(all_samples):
        name = own or f"[{library}]"
        span = open_spans.get(thread)
        if span and span[3] == name and t - span[1] <= GAP_MS:
            span[1] = t
            span[4][leaf] += 1
            continue
        span = [t, t, thread, name, collections.Counter({leaf: 1})]
        open_spans[thread] = span
        out.append(span)
    return out


def main():
    path, program, start, end = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    marks = [(float(m.split("=", 1)[0]), m.split("=", 1)[1]) for m in sys.argv[5:]]
    chosen = [s for s in spans(samples(path, program)) if s[1] >= start and s[0] <= end]
    rows = [(s[0], f"{s[0] - start:8.0f} {s[1] - s[0] + 1:6.0f} {sum(s[4].values()):5d}  {s[2]:<22} {s[3]}: "
             + ", ".join(f"{leaf} {n}" for leaf, n in s[4].most_common(3))) for s in chosen]
    rows += [(t, f"{t - start:8.0f}              ---- {label}") for t, label in marks]
    print("   at ms   wall   cpu  thread/tid             our frame: leaf functions (samples)")
    for _, row in sorted(rows):
        print(row)


if __name__ == "__main__":
    main()
