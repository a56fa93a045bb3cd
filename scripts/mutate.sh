#!/usr/bin/env bash
# Mutation sweep: a seeded sample of one-token changes over src/ (an
# operator swapped, a number nudged, a condition negated, a literal in a
# table shifted), each built and run against the whole test suite in a
# scratch clone under /tmp.  A change the suite does not notice is a
# survivor: either a gap in the tests or a change that cannot alter any
# result (an equivalent mutant; docs/mutation.md keeps those judged so).
#
#   scripts/mutate.sh [-n SAMPLE] [-s SEED] [-j JOBS] [-o OUTDIR] [-f REGEX] [-r REV] [-l]
#
#   -n  number of mutants drawn (default 200)
#   -s  seed of the draw (default 1).  Every site gets a rank from the seed,
#       its file, the text of its line and the change; the lowest ranks are
#       drawn.  So the same seed draws the same mutants from unchanged lines
#       in any revision, and two revisions can be compared.
#   -j  parallel jobs, each with its own scratch clone and build (default 6)
#   -o  where the clones, logs and summary go (default /tmp/zz-mutate.<seed>)
#   -f  only sources whose path under src/ matches this regex (changes the draw)
#   -k  of the drawn mutants, run only those in sources matching this regex
#       (the draw stays that of the whole tree)
#   -r  the committed revision to sweep (default HEAD)
#   -l  list the drawn mutants and stop
#
# It takes minutes (one full build per job, then one incremental build and
# one run of the suite per mutant), so it is not part of .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

sample=200 seed=1 jobs=6 outdir="" filter="" keep="" list_only=0 rev=HEAD
while getopts "n:s:j:o:f:k:r:l" opt; do
  case $opt in
    n) sample=$OPTARG ;;
    s) seed=$OPTARG ;;
    j) jobs=$OPTARG ;;
    o) outdir=$OPTARG ;;
    f) filter=$OPTARG ;;
    r) rev=$OPTARG ;;
    k) keep=$OPTARG ;;
    l) list_only=1 ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
  esac
done
outdir=${outdir:-/tmp/zz-mutate.$seed}
mkdir -p "$outdir"

rev=$(git rev-parse --verify "$rev^{commit}")
exec python3 - "$repo" "$outdir" "$sample" "$seed" "$jobs" "$filter" "$list_only" "$rev" "$keep" <<'PY'
import concurrent.futures as cf
import hashlib
import os
import re
import subprocess
import sys
import threading
import time
from collections import defaultdict

repo, outdir, sample, seed, jobs, path_filter, list_only, head, keep = sys.argv[1:]
sample, seed, jobs, list_only = int(sample), int(seed), int(jobs), list_only == "1"

# ---------------------------------------------------------------- sites
SWAPS = {
    "<": ["<=", ">"], "<=": ["<", ">"], ">": [">=", "<"], ">=": [">", "<"],
    "==": ["!="], "!=": ["=="], "&&": ["||"], "||": ["&&"],
    "+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"],
    "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="],
}
TOKEN = re.compile(r"""
    (?P<str>"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')
  | (?P<num>(?<![\w.])(?:\d+\.\d*|\.\d+|\d+)(?:[eE][+-]?\d+)?[fF]?(?![\w.]))
  | (?P<op>&&|\|\||<=|>=|==|!=|\+=|-=|\*=|/=|->|<<|>>|\+\+|--|::|[<>+\-*/!])
  | (?P<kw>\bif\s*\(|\bwhile\s*\()
""", re.X)


DECL_DIM = re.compile(r"\b(?:float|double|int\w*|uint\w*|char|bool|size_t|[a-z]+)\s+\w+(?:\[\w+\])*\[\d+\]$")


def strip_comments(text):
    """Blanks out comments, keeping every offset, so no site lands in one."""
    out, i, n = list(text), 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out[i:j] = " " * (j - i)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out[i:j] = [c if c == "\n" else " " for c in text[i:j]]
            i = j
        elif text[i] in "\"'":
            q, j = text[i], i + 1
            while j < n and text[j] != q:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
    return "".join(out)


def nudge(lit):
    """A nearby but different number: the last significant digit moved by one."""
    suffix = lit[-1] if lit[-1] in "fF" else ""
    body = lit[: len(lit) - len(suffix)]
    mant, exp = re.match(r"([^eE]*)(.*)", body).groups()
    digits = [i for i, c in enumerate(mant) if c.isdigit()]
    i = digits[-1]
    d = int(mant[i])
    new = mant[:i] + str(d + 1 if d < 9 else d - 1) + mant[i + 1:]
    return new + exp + suffix


def source(rel):
    return subprocess.run(["git", "-C", repo, "show", f"{head}:{rel}"], capture_output=True,
                          text=True, check=True).stdout


def sites_of(rel):
    text = source(rel)
    code = strip_comments(text)
    lines_start = [0]
    for m in re.finditer("\n", text):
        lines_start.append(m.end())
    found = []
    for m in TOKEN.finditer(code):
        if m.group("str"):
            continue
        start, end, tok = m.start(), m.end(), m.group()
        line_no = next(k for k in range(len(lines_start) - 1, -1, -1) if lines_start[k] <= start) + 1
        line = text[lines_start[line_no - 1]:text.find("\n", start) if text.find("\n", start) >= 0 else len(text)]
        if line.lstrip().startswith("#") or "static_assert" in line:
            continue
        if m.group("num"):
            if DECL_DIM.search(code[max(0, start - 60):end + 1]):
                continue  # an array dimension in a declaration
            found.append((start, end, tok, nudge(tok), "number"))
        elif m.group("kw"):
            # Negate the whole condition: if (c) -> if (!(c)).  Find its end.
            depth, j = 0, end - 1
            while j < len(code):
                if code[j] == "(":
                    depth += 1
                elif code[j] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            cond = text[end:j]
            if "\n" in cond and cond.count("\n") > 3:
                continue
            found.append((start, j + 1, text[start:j + 1], text[start:end] + "!(" + cond + "))", "negate"))
        elif tok in SWAPS:
            # Binary operators stand between blanks here; a sign, a
            # dereference, a pointer declarator or a template bracket does not.
            if not (code[start - 1:start].isspace() and code[end:end + 1].isspace()):
                continue
            for rep in SWAPS[tok]:
                found.append((start, end, tok, rep, "operator"))
    return text, [(rel, line_no_of(text, s), s, e, old, new, kind) for s, e, old, new, kind in found]


def line_no_of(text, offset):
    return text.count("\n", 0, offset) + 1


def subsystem(rel):
    parts = rel.split("/")
    return "/".join(parts[1:3]) if parts[1] == "sibling" and len(parts) > 3 else parts[1]


listed = subprocess.run(["git", "-C", repo, "ls-tree", "-r", "--name-only", head, "src"],
                        capture_output=True, text=True, check=True).stdout.split()
sources = sorted(rel for rel in listed
                 if rel.endswith((".cpp", ".h")) and (not path_filter or re.search(path_filter, rel[4:])))

all_sites = []
for rel in sources:
    text, found = sites_of(rel)
    lines_of = text.split("\n")
    for site in found:
        _, line, s, e, old, new, kind = site
        column = s - (text.rfind("\n", 0, s) + 1)
        key = f"{seed}|{rel}|{lines_of[line - 1].strip()}|{column}|{old}|{new}"
        rank = hashlib.sha1(key.encode()).hexdigest()
        all_sites.append((rank, (rel,) + site[1:]))
all_sites.sort()
drawn = [site for _, site in all_sites[:sample]]
drawn.sort(key=lambda x: (x[0], x[2]))
if keep:
    drawn = [m for m in drawn if re.search(keep, m[0][4:])]


def describe(m):
    rel, line, _, _, old, new, kind = m
    old1 = " ".join(old.split())
    new1 = " ".join(new.split())
    if kind == "negate":
        return f"{rel}:{line} negate condition {old1[:60]}"
    return f"{rel}:{line} {old1} -> {new1}"


print(f"{len(all_sites)} sites in {len(sources)} sources; drawn {min(sample, len(all_sites))} with seed {seed}"
      + (f", {len(drawn)} of them kept" if keep else ""), flush=True)
if list_only:
    for m in drawn:
        print(describe(m))
    sys.exit(0)

# ---------------------------------------------------------------- clones
print(f"sweeping {head[:10]}; uncommitted changes are not part of it", flush=True)


def sh(cmd, cwd, log, timeout=None):
    with open(log, "a") as f:
        f.write(f"$ {' '.join(cmd)}\n")
        f.flush()
        try:
            return subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            f.write("timed out\n")
            return 124


def prepare(k):
    clone = os.path.join(outdir, f"clone{k}")
    log = os.path.join(outdir, f"clone{k}.log")
    open(log, "w").close()
    if not os.path.isdir(os.path.join(clone, ".git")):
        sh(["git", "clone", "-q", "--no-hardlinks", repo, clone], outdir, log)
    sh(["git", "fetch", "-q", repo, head], clone, log)
    sh(["git", "checkout", "-q", "-f", head], clone, log)
    sh(["git", "clean", "-q", "-fdx", "-e", "build"], clone, log)
    # Warnings are errors, as in development: a mutant that only draws a
    # warning counts as one that does not build.
    sh(["cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
        "-DZZ_BUILD_BENCH=OFF", "-DZZ_WERROR=ON"], clone, log)
    if sh(["cmake", "--build", "build", "-j1", "--target", "zuzivurez_tests"], clone, log) != 0:
        raise SystemExit(f"clone {k} does not build unchanged; see {log}")
    if sh(["./zuzivurez_tests", "--gtest_brief=1"], os.path.join(clone, "build"), log, 300) != 0:
        raise SystemExit(f"clone {k} fails its tests unchanged; see {log}")
    return clone


t0 = time.time()
with cf.ThreadPoolExecutor(jobs) as pool:
    clones = list(pool.map(prepare, range(jobs)))
print(f"{jobs} clones built and green in {time.time() - t0:.0f} s", flush=True)

free = list(clones)
lock = threading.Lock()


def run(m):
    rel, line, s, e, old, new, kind = m
    with lock:
        clone = free.pop()
    try:
        path = os.path.join(clone, rel)
        text = open(path, encoding="utf-8").read()
        assert text[s:e] == old, f"{rel}:{line} is not {old!r} in the clone"
        open(path, "w", encoding="utf-8").write(text[:s] + new + text[e:])
        log = os.path.join(outdir, "last-" + os.path.basename(clone) + ".log")
        open(log, "w").close()
        if sh(["cmake", "--build", "build", "-j1", "--target", "zuzivurez_tests"], clone, log, 600) != 0:
            verdict = "invalid"
        else:
            rc = sh(["./zuzivurez_tests", "--gtest_brief=1"], os.path.join(clone, "build"), log, 120)
            verdict = "survived" if rc == 0 else "caught"
        if verdict != "invalid":
            failing = [l.split()[3] for l in open(log, errors="replace")
                       if l.startswith("[  FAILED  ]") and l.rstrip().endswith(" ms)")]
        else:
            failing = []
        open(path, "w", encoding="utf-8").write(text)
        return m, verdict, failing[:3]
    finally:
        with lock:
            free.append(clone)


results = []
t1 = time.time()
verdicts = open(os.path.join(outdir, "verdicts.txt"), "w")
with cf.ThreadPoolExecutor(jobs) as pool:
    for i, (m, verdict, failing) in enumerate(pool.map(run, drawn), 1):
        results.append((m, verdict))
        verdicts.write(f"{verdict}\t{describe(m)}\n")
        verdicts.flush()
        extra = f"  [{', '.join(failing)}]" if verdict == "caught" and failing else ""
        print(f"{i:4d}/{len(drawn)} {verdict:8s} {describe(m)}{extra}", flush=True)

by_sub = defaultdict(lambda: defaultdict(int))
for m, verdict in results:
    by_sub[subsystem(m[0])][verdict] += 1
total = defaultdict(int)
lines = [f"mutation sweep of {head[:10]}, seed {seed}, {len(drawn)} mutants drawn from {len(all_sites)} sites, "
         f"{time.time() - t0:.0f} s ({time.time() - t1:.0f} s for the mutants) with {jobs} jobs", "",
         f"{'subsystem':24s} {'caught':>7s} {'survived':>9s} {'invalid':>8s}"]
for sub in sorted(by_sub):
    c = by_sub[sub]
    for k in ("caught", "survived", "invalid"):
        total[k] += c[k]
    lines.append(f"{sub:24s} {c['caught']:7d} {c['survived']:9d} {c['invalid']:8d}")
lines.append(f"{'all':24s} {total['caught']:7d} {total['survived']:9d} {total['invalid']:8d}")
valid = total["caught"] + total["survived"]
if valid:
    lines.append(f"caught {100.0 * total['caught'] / valid:.1f} % of the {valid} mutants that build")
lines += ["", "survivors:"] + [describe(m) for m, v in results if v == "survived"]
summary = "\n".join(lines) + "\n"
open(os.path.join(outdir, "summary.txt"), "w").write(summary)
print()
print(summary, end="")
PY
