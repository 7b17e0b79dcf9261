#!/usr/bin/env python3
"""Prints the include cycles and the upward includes of the program's code.

A module is a header and its .cpp (tests and tools left out). A cycle may only run
through scanning, response and inspection, whose parts call one another; any other
cycle, and any include from a lower layer into a higher one, is a fault, and the
exit code is 1. Usage: python3 tools/include_layers.py [ROOT]
       python3 tools/include_layers.py --self-test  (the check finds what it must)
"""
import os
import re
import sys
import tempfile

# Lowest first. A module belongs to the first layer whose folder starts its path.
LAYERS = [
    ("platform", ["platform/"]),
    ("foundation", ["app/core/"]),
    ("engine", ["engine/"]),
    ("upkeep", ["upkeep/"]),
    ("scanning, response, inspection", ["scan/", "response/", "inspect/"]),
    ("user interface", ["ui/"]),
    ("composition", ["app/"]),
]
# The programs' entry points are Win32 code, so they live with the platform layer,
# but they stand on top of everything, as the composition does.
ENTRY_POINTS = {"platform/win32/entry", "platform/win32/scan_entry"}
CYCLES_ALLOWED_IN = "scanning, response, inspection"
FOLDERS = ["app", "engine", "upkeep", "scan", "response", "inspect", "ui", "platform"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(module):
    if module in ENTRY_POINTS:
        return len(LAYERS) - 1
    for rank, (_, prefixes) in enumerate(LAYERS):
        if any(module.startswith(p) for p in prefixes):
            return rank
    return None


def read_graph(root):
    files = []
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            files += [os.path.join(base, n) for n in names if n.endswith((".h", ".cpp"))]
    modules = {os.path.relpath(f, root).rsplit(".", 1)[0].replace(os.sep, "/") for f in files}
    edges = {m: set() for m in modules}
    for f in files:
        module = os.path.relpath(f, root).rsplit(".", 1)[0].replace(os.sep, "/")
        with open(f, encoding="utf-8", errors="replace") as text:
            for line in text:
                found = INCLUDE.match(line)
                if found:
                    target = found.group(1).rsplit(".", 1)[0]
                    if target in modules and target != module:
                        edges[module].add(target)
    return edges


def strongly_connected(edges):
    """Tarjan's algorithm without recursion; the components of two or more modules."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def faults_in(root, quiet=False):
    say = (lambda *_: None) if quiet else print
    edges = read_graph(root)
    faults = 0
    cycles = strongly_connected(edges)
    allowed_rank = [name for name, _ in LAYERS].index(CYCLES_ALLOWED_IN)
    for component in cycles:
        allowed = all(layer_of(m) == allowed_rank for m in component)
        faults += 0 if allowed else 1
        say(("allowed" if allowed else "FAULT") + f": include cycle of {len(component)} modules: " + " ".join(component))
    upward = sorted((m, t) for m in edges for t in edges[m]
                    if layer_of(m) is not None and layer_of(t) is not None and layer_of(t) > layer_of(m))
    for module, target in upward:
        faults += 1
        say(f"FAULT: {module} ({LAYERS[layer_of(module)][0]}) includes {target} ({LAYERS[layer_of(target)][0]})")
    say(f"include layers: {len(edges)} modules, {len(cycles)} cycles, {faults} faults")
    return faults


def self_test():
    """A planted cycle through the foundation and an upward include are found; a
    cycle among scans and inspections alone and downward includes are not faults."""
    trees = {
        0: {"engine/b.h": "app/core/a.h", "app/core/a.h": "platform/c.h",
            "scan/d.cpp": "inspect/e.h", "inspect/e.cpp": "scan/d.h", "inspect/e.h": "", "scan/d.h": ""},
        2: {"app/core/a.h": "engine/b.h", "engine/b.cpp": "app/core/a.h", "engine/b.h": ""},
        1: {"engine/b.cpp": "ui/f.h", "ui/f.h": ""},
    }
    for expected, files in trees.items():
        with tempfile.TemporaryDirectory() as root:
            for name, include in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                    out.write(f'#include "{include}"\n' if include else "#pragma once\n")
            os.makedirs(os.path.join(root, "platform"), exist_ok=True)
            open(os.path.join(root, "platform", "c.h"), "w", encoding="utf-8").close()
            found = faults_in(root, quiet=True)
        if found != expected:
            print(f"self-test: {found} faults where {expected} were planted")
            return 1
    print("self-test: the planted faults are found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    return 1 if faults_in(root) else 0


if __name__ == "__main__":
    sys.exit(main())
