#!/usr/bin/env python3
"""The Downloads watch under load, seen from the Linux side: writes files into the
watched folder the way a browser or a ransomware would, and polls the folder to tell
when each test file left it (quarantined) or each encrypted document holds its text
again (rolled back). Started by tools/bench/downloads_load.sh, once per scenario,
while KestruneAV.exe runs.

  stage KIND DIR N               makes the files a scenario writes (before the program starts)
  single|burst|stream|encrypt    runs a scenario (see --help of each)

A scenario prints its figures as tab-separated lines on standard output
(key, what, value, unit, target, note) and a readable summary on standard error.
The poll is a stat per watched file every --poll seconds, so it leaves the two
cores to the program.
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import time

# The anti-malware test file, kept in two pieces so that this script is not one.
TEST_HEAD = b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$"
TEST_TAIL = b"EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
TEST_FILE = TEST_HEAD + TEST_TAIL
assert len(TEST_FILE) == 68

WORDS = (
    "the of and to in is for on with as by at from that this be are was it or an not "
    "report meeting budget quarter figures project team review draft final invoice order "
    "customer supplier delivery schedule update notes minutes agenda action item owner "
    "deadline approved pending revised summary total amount payment account balance "
    "contract terms renewal office travel expenses receipt hotel flight train monday "
    "tuesday wednesday thursday friday january march june september november please "
    "thanks regards attached following discussed agreed next steps proposal estimate "
    "sales marketing support release version plan risk issue change request manager "
    "department north south east west region store stock warehouse shipment tracking "
    "number reference policy insurance claim tenant landlord repair heating water "
    "garden school parents holiday booking confirmation password reminder newsletter"
).split()

STEM = "Quarterly sales, regional offices, supplier invoices".split(", ")


def sentence(rng, words):
    s = " ".join(rng.choice(WORDS) for _ in range(words))
    return s[0].upper() + s[1:] + rng.choice([".", ".", ".", "?", "!"])


def text_bytes(rng, size, form):
    """About SIZE bytes of text that reads like a person's document, CR LF lines."""
    out, total, n = [], 0, 0
    if form == "html":
        head = "<!DOCTYPE html>\r\n<html><head><title>%s</title></head><body>\r\n" % sentence(rng, 5)
        out.append(head)
        total += len(head)
    if form == "csv":
        out.append("id,date,customer,amount,status\r\n")
        total += 32
    while total < size:
        n += 1
        if form == "csv":
            line = "%d,2024-%02d-%02d,%s %s,%.2f,%s\r\n" % (
                n, rng.randint(1, 12), rng.randint(1, 28), rng.choice(WORDS), rng.choice(WORDS),
                rng.randint(100, 999999) / 100, rng.choice(["paid", "open", "late", "void"]))
        elif form == "html":
            line = "<p>%s</p>\r\n" % " ".join(sentence(rng, rng.randint(6, 16)) for _ in range(rng.randint(1, 4)))
        else:
            if rng.random() < 0.08:
                line = "\r\n%s\r\n\r\n" % sentence(rng, rng.randint(2, 5)).rstrip(".?!").upper()
            else:
                line = " ".join(sentence(rng, rng.randint(5, 18)) for _ in range(rng.randint(1, 5))) + "\r\n"
        out.append(line)
        total += len(line)
    if form == "html":
        out.append("</body></html>\r\n")
    return "".join(out).encode("ascii")


MAGIC = {
    "jpg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00",
    "png": b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
    "zip": b"PK\x03\x04\x14\x00\x00\x00\x08\x00",
    "docx": b"PK\x03\x04\x14\x00\x06\x00\x08\x00",
}


def log_size(rng, lo, hi):
    return int(lo * (hi / lo) ** rng.random())


def ordinary_file(rng, i, lo, hi):
    """(name, bytes) of an ordinary download: a document or a picture."""
    kind = rng.choice(["txt", "csv", "html", "pdf", "jpg", "jpg", "png", "docx", "zip"])
    size = log_size(rng, lo, hi)
    if kind in ("txt", "csv", "html"):
        body = text_bytes(rng, size, kind)
    elif kind == "pdf":
        body = b"%PDF-1.7\r\n%\xe2\xe3\xcf\xd3\r\n" + text_bytes(rng, size, "txt") + b"\r\n%%EOF\r\n"
    else:  # compressed or picture data: noise behind the format's first bytes
        body = MAGIC[kind] + rng.randbytes(size)
    stem = rng.choice(["scan", "IMG", "invoice", "statement", "photo", "report", "export", "manual", "ticket"])
    return "%s-%04d.%s" % (stem, i, kind), body


def cmd_stage(args):
    rng = random.Random("kav-bench-%s-%d" % (args.kind, args.n))
    shutil.rmtree(args.dir, ignore_errors=True)
    os.makedirs(args.dir)
    if args.kind == "docs":  # the documents of the encryption run: text of 2 to 64 KiB
        for i in range(args.n):
            form = rng.choice(["txt", "txt", "csv", "html", "md"])
            ext = {"md": "md"}.get(form, form)
            body = text_bytes(rng, log_size(rng, 2048, 65536), "txt" if form == "md" else form)
            with open(os.path.join(args.dir, "%s %04d.%s" % (rng.choice(STEM), i, ext)), "wb") as f:
                f.write(body)
    else:  # ordinary downloads of LO to HI bytes
        lo, hi = (4096, 4 << 20) if args.kind == "burst" else (4096, 1 << 20)
        for i in range(args.n):
            name, body = ordinary_file(rng, i, lo, hi)
            with open(os.path.join(args.dir, name), "wb") as f:
                f.write(body)
    return 0


# --- Measuring ---------------------------------------------------------------------


def now():
    return time.monotonic()


def exists(path):
    try:
        os.stat(path)
        return True
    except FileNotFoundError:
        return False


class Watch:
    """Test files written into Downloads and the time each was last seen gone."""

    def __init__(self, poll):
        self.poll = poll
        self.arrived = {}  # path -> time written
        self.gone = {}  # path -> first poll that found it gone
        self.last_poll = 0.0

    def add(self, path, t):
        self.arrived[path] = t

    def check(self, force=False):
        t = now()
        if not force and t - self.last_poll < self.poll:
            return
        self.last_poll = t
        for p in self.arrived:
            if p not in self.gone and not exists(p):
                self.gone[p] = t

    def pending(self):
        return [p for p in self.arrived if p not in self.gone]

    def wait_all(self, deadline):
        while self.pending() and now() < deadline:
            time.sleep(self.poll)
            self.check(force=True)


def write_file(path, body):
    with open(path, "wb") as f:
        f.write(body)


def copy_in(src, dst):
    shutil.copyfile(src, dst)


def in_quarantine(qdir, name):
    """Whether the quarantine folder holds the name (or the name with a number added)."""
    try:
        stored = os.listdir(qdir)
    except FileNotFoundError:
        return False
    return any(s == name or (s.startswith(name + ".") and not s.endswith(".log")) for s in stored)


def row(key, what, value, unit, target, note=""):
    if isinstance(value, float):
        value = "%.2f" % value
    print("\t".join(str(x) for x in (key, what, value, unit, target, note)), flush=True)


def say(msg):
    print("downloads: " + msg, file=sys.stderr, flush=True)


def fmt(v):
    return "-" if v is None else "%.2f" % v


def quarantine_counts(watch, qdir):
    stored = sum(1 for p in watch.gone if in_quarantine(qdir, os.path.basename(p)))
    return stored, len(watch.gone) - stored


def others_gone(paths):
    return sum(1 for p in paths if not exists(p))


def cmd_single(args):
    watch = Watch(args.poll)
    times = []
    for i in range(args.n):
        p = os.path.join(args.downloads, "single-test-%02d.com" % (i + 1))
        t0 = now()
        write_file(p, TEST_FILE)
        watch.add(p, now())
        watch.wait_all(now() + args.deadline)
        if p in watch.gone:
            times.append(watch.gone[p] - watch.arrived[p])
            say("single test file %d quarantined %.2f s after it was written" % (i + 1, times[-1]))
        else:
            say("single test file %d still in Downloads after %d s" % (i + 1, args.deadline))
        time.sleep(max(0.0, args.gap - (now() - t0)))
    stored, gone_elsewhere = quarantine_counts(watch, args.quarantine)
    med = statistics.median(times) if times else None
    each = " ".join("%.2f" % t for t in times)
    row("single-median", "one test file alone: median seconds to quarantine", fmt(med), "s", "<= 2",
        "%d of %d quarantined (each: %s)%s" % (stored, args.n, each or "-",
                                               "; %d gone but not in quarantine" % gone_elsewhere if gone_elsewhere else ""))
    say("single: median %s s over %d of %d files (target <= 2 s)" % (fmt(med), len(times), args.n))
    return 0


def cmd_burst(args):
    stage = sorted(os.listdir(args.stage))
    rng = random.Random("kav-bench-burst-order")
    # The test files at random places through the burst, never all at its end.
    slots = sorted(rng.sample(range(len(stage) + args.tests), args.tests))
    watch = Watch(args.poll)
    others = []
    t_first = now()
    k = 0
    for i in range(len(stage) + args.tests):
        if slots and i == slots[0]:
            slots.pop(0)
            p = os.path.join(args.downloads, "sample-%02d-%s.com" % (len(watch.arrived) + 1, "invoice" if i % 2 else "setup"))
            write_file(p, TEST_FILE)
            watch.add(p, now())
        else:
            p = os.path.join(args.downloads, stage[k])
            copy_in(os.path.join(args.stage, stage[k]), p)
            others.append(p)
            k += 1
        watch.check()
    t_written = now()
    say("burst: %d files written in %.2f s; waiting up to %d s for the %d test files to leave Downloads"
        % (len(stage) + args.tests, t_written - t_first, args.deadline, args.tests))
    watch.check(force=True)
    watch.wait_all(t_written + args.deadline)
    stored, gone_elsewhere = quarantine_counts(watch, args.quarantine)
    last = max(watch.gone.values()) - t_first if len(watch.gone) == args.tests else None
    last_seen = max(watch.gone.values()) - t_first if watch.gone else None
    other_gone = others_gone(others)
    note = "%d of %d test files quarantined; writing the %d files took %.2f s" % (
        stored, args.tests, len(stage) + args.tests, t_written - t_first)
    if last is None:
        note += "; %d still in Downloads after %d s (last that left: %s s)" % (
            len(watch.pending()), args.deadline, fmt(last_seen))
    if gone_elsewhere:
        note += "; %d gone but not in quarantine" % gone_elsewhere
    if other_gone:
        note += "; %d ordinary files left Downloads too" % other_gone
    row("burst-last", "burst of %d files: first written to last test file quarantined" % (len(stage) + args.tests),
        fmt(last), "s", "<= 20", note)
    row("burst-quarantined", "burst: test files quarantined", stored, "files", "= %d" % args.tests,
        "deadline %d s after the burst was written" % args.deadline)
    say("burst: %s; last test file gone %s s after the first file was written (target <= 20 s)" % (note, fmt(last)))
    return 0


def cmd_stream(args):
    stage = sorted(os.listdir(args.stage))
    total = int(round(args.seconds * args.rate))
    interval = 1.0 / args.rate
    watch = Watch(args.poll)
    others = []
    t0 = now()
    late = 0.0  # how far the writer fell behind its schedule at worst
    for i in range(total):
        due = t0 + i * interval
        while True:
            t = now()
            if t >= due:
                break
            watch.check()
            time.sleep(min(args.poll, due - t))
        late = max(late, now() - due)
        if i % 10 == 9:
            p = os.path.join(args.downloads, "stream-%05d.com" % (i + 1))
            write_file(p, TEST_FILE)
            watch.add(p, now())
        else:
            src = stage[i % len(stage)]
            stem, ext = os.path.splitext(src)
            p = os.path.join(args.downloads, "%s-%05d%s" % (stem, i + 1, ext))
            copy_in(os.path.join(args.stage, src), p)
            others.append(p)
        watch.check()
        if i % 500 == 499:
            say("stream: %d of %d files written, %d of %d test files gone so far"
                % (i + 1, total, len(watch.gone), len(watch.arrived)))
    t_end = now()
    watch.wait_all(t_end + args.grace)
    tests = len(watch.arrived)
    delays = sorted(watch.gone[p] - watch.arrived[p] for p in watch.gone)
    stored, gone_elsewhere = quarantine_counts(watch, args.quarantine)
    within = sum(1 for d in delays if d <= 5.0)
    mx = max(delays) if delays else None
    med = statistics.median(delays) if delays else None
    base = "%d files over %.0f s (%g a second), every tenth a test file; writer at most %.2f s behind" % (
        total, t_end - t0, args.rate, late)
    missing = tests - len(watch.gone)
    # A test file that never left has no delay: the longest is then not known, only
    # the longest of those that left, given in the note.
    row("stream-max", "steady stream: longest arrival to quarantine", "-" if missing else fmt(mx), "s", "<= 5",
        base + ("; %d never left Downloads within %d s after the stream; the longest of the others %s s"
                % (missing, args.grace, fmt(mx)) if missing else ""))
    row("stream-median", "steady stream: median arrival to quarantine", fmt(med), "s", "-",
        "of the %d that left Downloads" % len(delays) if missing else "")
    row("stream-quarantined", "steady stream: test files quarantined by the end", stored, "files", "= %d" % tests,
        "%d s after the stream ended%s" % (args.grace, "; %d gone but not in quarantine" % gone_elsewhere if gone_elsewhere else ""))
    row("stream-within-5s", "steady stream: test files quarantined within 5 s", within, "files", "= %d" % tests,
        "%d ordinary files left Downloads" % others_gone(others))
    say("stream: %s" % base)
    say("stream: %d of %d test files quarantined, %d within 5 s; of those, max %s s, median %s s (target: all within 5 s)"
        % (stored, tests, within, fmt(mx), fmt(med)))
    return 0


def count_snapshots(sdir, names):
    try:
        stored = [s.lower() for s in os.listdir(sdir) if s.endswith(".snapshot")]
    except FileNotFoundError:
        return 0
    # A snapshot's name carries the last characters of the file's path.
    tails = [n.lower()[-40:] for n in names]
    return sum(1 for t in tails if any(t in s for s in stored))


def cmd_encrypt(args):
    names = sorted(os.listdir(args.stage))[: args.n]
    original = {}
    for n in names:
        with open(os.path.join(args.stage, n), "rb") as f:
            original[n] = f.read()
    t_saved0 = now()
    for n in names:
        write_file(os.path.join(args.downloads, n), original[n])
    say("encrypt %d: %d documents (%d bytes) saved in %.2f s; waiting %d s for them to be judged"
        % (args.n, len(names), sum(len(b) for b in original.values()), now() - t_saved0, args.pause))
    time.sleep(max(0.0, args.pause - (now() - t_saved0)))
    snapped = count_snapshots(args.snapshots, names)
    # The attack: each file opened for writing, truncated and filled with noise of its size.
    t_attack = now()
    for n in names:
        write_file(os.path.join(args.downloads, n), os.urandom(len(original[n])))
    t_end = now()
    say("encrypt %d: %d snapshots before the attack; %d files overwritten in %.2f s; waiting up to %d s"
        % (args.n, snapped, len(names), t_end - t_attack, args.deadline))

    seen = {}  # name -> stat key last compared
    restored = {}  # name -> first time its text was back
    gone = set()

    def sweep():
        t = now()
        for n in names:
            if n in restored:
                continue
            p = os.path.join(args.downloads, n)
            try:
                st = os.stat(p)
            except FileNotFoundError:
                gone.add(n)
                continue
            gone.discard(n)
            key = (st.st_ino, st.st_mtime_ns, st.st_size)
            if seen.get(n) == key:
                continue
            seen[n] = key
            if st.st_size != len(original[n]):
                continue
            try:
                with open(p, "rb") as f:
                    if f.read() == original[n]:
                        restored[n] = t
            except OSError:
                pass

    deadline = t_end + args.deadline
    while len(restored) < len(names) and now() < deadline:
        sweep()
        time.sleep(args.poll)
    # At the end every file is compared again: one restored and then changed again is not counted.
    holding = []
    for n in names:
        try:
            with open(os.path.join(args.downloads, n), "rb") as f:
                if f.read() == original[n]:
                    holding.append(n)
        except OSError:
            pass
    lost = len(names) - len(holding)
    # Restored, as first seen by the poll, of those that hold their text at the end.
    back = [restored[n] - t_end for n in holding if n in restored]
    last_back = fmt(max(0.0, max(back))) if back else "-"
    last_s = last_back if not lost else "-"
    target = 60 if args.n >= 400 else 20
    note = "%d snapshots before the attack (%d s after saving); attack took %.2f s" % (snapped, args.pause, t_end - t_attack)
    if gone:
        note += "; %d files gone from Downloads" % len(gone)
    key = "encrypt%d" % args.n
    row(key + "-lost", "mass encryption of %d documents: files lost" % args.n, lost, "files", "= 0",
        "not holding their text %d s after the attack" % args.deadline)
    row(key + "-restored", "mass encryption of %d documents: holding their text again" % args.n, len(holding), "files",
        "= %d" % len(names), note)
    row(key + "-last", "mass encryption of %d documents: attack end to last restored" % args.n, last_s, "s",
        "<= %d" % target, "" if not lost else "not all restored; the last of the %d restored %s s after the attack"
        % (len(holding), last_back))
    say("encrypt %d: %d restored, %d lost; last restored %s s after the attack ended (targets: 0 lost, <= %d s)"
        % (args.n, len(holding), lost, last_s, target))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("stage")
    s.add_argument("kind", choices=["burst", "stream", "docs"])
    s.add_argument("dir")
    s.add_argument("n", type=int)
    for name in ("single", "burst", "stream", "encrypt"):
        p = sub.add_parser(name)
        p.add_argument("--downloads", required=True)
        p.add_argument("--quarantine", required=True)
        p.add_argument("--poll", type=float, default=0.04)
        if name != "single":
            p.add_argument("--stage", required=True)
    sub.choices["single"].add_argument("--n", type=int, default=5)
    sub.choices["single"].add_argument("--gap", type=float, default=4.0)
    sub.choices["single"].add_argument("--deadline", type=int, default=30)
    sub.choices["burst"].add_argument("--tests", type=int, default=30)
    sub.choices["burst"].add_argument("--deadline", type=int, default=180)
    sub.choices["stream"].add_argument("--seconds", type=float, default=480)
    sub.choices["stream"].add_argument("--rate", type=float, default=5)
    sub.choices["stream"].add_argument("--grace", type=int, default=60)
    sub.choices["encrypt"].add_argument("--n", type=int, default=400)
    sub.choices["encrypt"].add_argument("--pause", type=int, default=30)
    sub.choices["encrypt"].add_argument("--deadline", type=int, default=180)
    sub.choices["encrypt"].add_argument("--snapshots", required=True)
    args = ap.parse_args()
    return {"stage": cmd_stage, "single": cmd_single, "burst": cmd_burst, "stream": cmd_stream,
            "encrypt": cmd_encrypt}[args.cmd](args)


if __name__ == "__main__":
    sys.exit(main())
