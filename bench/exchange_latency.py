#!/usr/bin/env python3
"""Where each exchange's time goes, from a trace of bench/trace_exchanges.

For every 32-byte WriteSwap (45-byte request, 8-byte answer) it takes
  turnaround  the client's own time: its wake-up on the answer to its next
              request's write (read, checks, drain, encoding);
  simulator   velk-sim's time from seeing the request to writing the answer,
              less the 53 bytes' wire time it paces (its timer's lateness);
  to device   the client's write to velk-sim seeing the request;
  to client   velk-sim's write to the client waking on the answer;
the last two being the pseudo-terminal's kernel worker and the wake-up. The
first client and simulator are taken for the single run, the others for the
devices at once, paired by process number: other velk-sim or velk-update
processes on the machine while tracing spoil the pairing. Also the delay from
wake-up to running, by program. Times in microseconds.
"""
import collections
import re
import statistics
import sys

LINE = re.compile(r'^\s*(?P<comm>.+?)-(?P<pid>\d+)\s+\(\s*(?P<tgid>[\d-]+)\)\s+\[\d+\]\s+\S+\s+'
                  r'(?P<ts>[\d.]+):\s+(?P<ev>\w+):\s+(?P<rest>.*)$')
WIRE = 53 * 86806e-9  # 115200 Bd 8N1
CLIENTS = ('velk-update', 'velk-bench-clie')
READ, WRITE, PPOLL = 0, 1, 271


def main(path):
    calls = collections.defaultdict(list)
    comm_of, tgid_of, waking = {}, {}, {}
    wake_delay = collections.defaultdict(list)
    with open(path) as trace:
        for line in trace:
            m = LINE.match(line)
            if not m:
                continue
            ts, ev, rest = float(m['ts']), m['ev'], m['rest']
            if ev == 'sched_waking':
                fields = dict(kv.split('=', 1) for kv in rest.split() if '=' in kv)
                waking[int(fields['pid'])] = (ts, fields['comm'])
            elif ev == 'sched_switch':
                pid = int(re.search(r'next_pid=(\d+)', rest)[1])
                if pid in waking:
                    woken_at, comm = waking.pop(pid)
                    wake_delay['kworker' if comm.startswith('kworker') else comm].append(ts - woken_at)
            elif ev in ('sys_enter', 'sys_exit'):
                tid = int(m['pid'])
                comm_of[tid] = m['comm'].strip()
                tgid_of[tid] = int(m['tgid']) if m['tgid'].strip('-') else tid
                if ev == 'sys_enter':
                    nr = re.match(r'NR (\d+) \(([^)]*)\)', rest)
                    calls[tid].append((ts, 'in', int(nr[1]), int(nr[2].split(', ')[2], 16)))
                else:
                    nr = re.match(r'NR (\d+) = (-?\d+)', rest)
                    calls[tid].append((ts, 'out', int(nr[1]), int(nr[2])))

    clients, sims = {}, {}
    for tid, seq in calls.items():
        if comm_of[tid] in CLIENTS:
            writes, wakes, polled = [], [], None
            for ts, way, nr, value in seq:
                if way == 'in' and nr == WRITE and value == 45:
                    writes.append(ts)
                elif way == 'out' and nr == PPOLL:
                    polled = ts
                elif way == 'out' and nr == READ and value == 8 and len(wakes) < len(writes):
                    wakes.append(polled)
            clients[tid] = (writes, wakes)
        elif comm_of[tid] == 'velk-sim':
            seen, answered, polled, pending = [], [], None, None
            for ts, way, nr, value in seq:
                if way == 'out' and nr == PPOLL:
                    polled = ts
                elif way == 'out' and nr == READ and value == 45:
                    pending = polled
                elif way == 'in' and nr == WRITE and value == 8 and pending is not None:
                    seen.append(pending)
                    answered.append(ts)
                    pending = None
            if seen:
                sims[tid] = (seen, answered)

    by_pid = sorted(clients)
    sim_by_pid = sorted(sims, key=lambda t: tgid_of[t])
    print(f'{len(by_pid)} client runs, {len(sim_by_pid)} simulators')
    groups = [('single run', by_pid[:1], sim_by_pid[:1])]
    if len(by_pid) > 1:
        groups.append((f'{len(by_pid) - 1} at once', by_pid[1:], sim_by_pid[1:]))
    for name, group, group_sims in groups:
        rows = collections.defaultdict(list)
        for c in group:
            writes, wakes = clients[c]
            for i in range(len(wakes) - 1):
                rows['turnaround'].append(writes[i + 1] - wakes[i])
                rows['round trip - wire'].append(wakes[i] - writes[i] - WIRE)
        for s in group_sims:
            seen, answered = sims[s]
            rows['simulator - wire'] += [a - b - WIRE for a, b in zip(answered, seen)]
        if len(group) == len(group_sims):
            for c, s in zip(group, group_sims):
                writes, wakes = clients[c]
                seen, answered = sims[s]
                rows['to device'] += [b - a for a, b in zip(writes, seen)]
                rows['to client'] += [b - a for a, b in zip(answered, wakes)]
        print(f'--- {name}')
        for row, values in rows.items():
            show(row, values)
    print('--- wake-up to running')
    for who, values in sorted(wake_delay.items()):
        show(who, values)


def show(name, values):
    if not values:
        return
    v = sorted(values)
    at = lambda q: v[min(len(v) - 1, int(q * len(v)))] * 1e6
    print(f'{name:20} n={len(v):6}  mean {statistics.mean(v) * 1e6:8.1f}  p50 {at(.5):8.1f}'
          f'  p90 {at(.9):8.1f}  p99 {at(.99):8.1f}  max {v[-1] * 1e6:9.1f}')


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: bench/exchange_latency.py TRACE')
    main(sys.argv[1])
