#!/usr/bin/env python3
"""Tables of scripts/bench.sh: joins the benchmark's BENCH lines (variable
traffic, peak pool) with the callgrind dump of each operation (instructions)
and prints, per operation, both sides per N, ours / EDK II, and the growth
from the smallest to the largest N."""
import glob, os, re, sys

out = sys.argv[1]
rows = {}   # (operation, n, side) -> dict
for line in open(os.path.join(out, 'bench.log'), errors='replace'):
    m = re.match(r'BENCH (\S+) (\d+) (\S+) (\d+) (\d+) (\d+) (\d+)$', line.strip())
    if m:
        op, n, side = m.group(1), int(m.group(2)), m.group(3)
        rows[(op, n, side)] = dict(zip(('get', 'set', 'bytes', 'pool'), map(int, m.groups()[3:])))
for dump in glob.glob(os.path.join(out, 'callgrind.out.*')):
    label = ir = None
    for line in open(dump, errors='replace'):
        prefix = 'desc: Trigger: Client Request: '
        if line.startswith(prefix):
            label = line[len(prefix):].strip()
        elif line.startswith('summary:') or line.startswith('totals:'):
            ir = int(line.split()[1])
    if label and ir is not None:
        op, n, side = label.split('/')
        if (op, int(n), side) in rows:
            rows[(op, int(n), side)]['ir'] = ir

def ratio(a, b):
    if a is None or b is None:
        return '-'
    if b == 0:
        return '=' if a == 0 else 'inf'
    return '%.2f' % (a / b)

metrics = (('ir', 'instructions'), ('get', 'GetVariable'), ('set', 'SetVariable'),
           ('bytes', 'bytes written'), ('pool', 'peak pool'))
for op in sorted({k[0] for k in rows}, key=lambda o: list(k[0] for k in rows).index(o)):
    sizes = sorted({k[1] for k in rows if k[0] == op})
    print('\n== %s' % op)
    print('%-14s %6s %14s %14s %8s' % ('metric', 'N', 'ours', 'edk2', 'ours/edk2'))
    for key, name in metrics:
        for n in sizes:
            a = rows.get((op, n, 'ours'), {}).get(key)
            b = rows.get((op, n, 'edk2'), {}).get(key)
            print('%-14s %6d %14s %14s %8s' % (name, n, '-' if a is None else a, '-' if b is None else b, ratio(a, b)))
        if len(sizes) > 1:
            lo, hi = sizes[0], sizes[-1]
            ga = ratio(rows.get((op, hi, 'ours'), {}).get(key), rows.get((op, lo, 'ours'), {}).get(key))
            gb = ratio(rows.get((op, hi, 'edk2'), {}).get(key), rows.get((op, lo, 'edk2'), {}).get(key))
            print('%-14s %6s %14s %14s' % ('', 'x%d->%d' % (lo, hi), ga, gb))
for line in open(os.path.join(out, 'bench.log'), errors='replace'):
    if line.startswith('DESCRIPTION '):
        print(line.rstrip())
