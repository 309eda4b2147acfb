#!/usr/bin/env python3
"""Fails when the folders of the system do not form layers.

Each folder that builds a library is a node. An edge F -> G is drawn when
  - a file of F includes a header whose path from the root lies in G,
  - a CMake target of F links a target of G, or
  - (given a build folder) F's library needs a symbol that only G's defines.
Any cycle among the nodes is an error; so is LINK_INTERFACE_MULTIPLICITY,
which only exists to paper over cycles, and so is a project include, in any
folder, that does not name its file from the repository root. On success the
folders are printed bottom to top.

    scripts/check-layers.py [BUILD_DIR]
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Consumers of the layers, not layers themselves.
NOT_LAYERS = ("tests", "bench", "fuzz", "examples", "scripts", ".git", ".ci")


def is_build_dir(path):
    return os.path.exists(os.path.join(ROOT, path, "CMakeCache.txt"))


def layer_folders():
    """Folder (relative) -> list of its CMake targets."""
    folders = {}
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        top = rel.split(os.sep)[0]
        if top in NOT_LAYERS or top.startswith("build") or is_build_dir(rel):
            dirnames[:] = []
            continue
        dirnames.sort()
        if "CMakeLists.txt" not in filenames:
            continue
        text = open(os.path.join(dirpath, "CMakeLists.txt")).read()
        targets = re.findall(r"add_(?:library|executable)\(\s*([\w.-]+)", text)
        if targets:
            folders[rel] = targets
    return folders


def source_files(folder):
    path = os.path.join(ROOT, folder)
    return [os.path.join(path, f) for f in sorted(os.listdir(path)) if f.endswith((".h", ".hpp", ".c", ".cpp"))]


INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def layer_of(path, folders):
    """The layer folder an include path from the root names: its deepest
    folder that builds a library."""
    d = os.path.dirname(path)
    while d:
        if d in folders:
            return d
        d = os.path.dirname(d)
    return None


def bare_includes():
    """Project includes that do not name a file from the repository root."""
    bad = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        top = rel.split(os.sep)[0]
        if top.startswith("build") or top in (".git", "examples") or is_build_dir(rel):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith((".h", ".hpp", ".c", ".cpp")):
                continue
            f = os.path.join(dirpath, name)
            for number, line in enumerate(open(f, errors="replace"), 1):
                m = INCLUDE.match(line)
                if m and not os.path.isfile(os.path.join(ROOT, m.group(1))):
                    bad.append("%s:%d includes \"%s\"" % (os.path.relpath(f, ROOT), number, m.group(1)))
    return bad


def include_edges(folders):
    """The layer of an include is read from its path from the root."""
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder in folders:
        for f in source_files(folder):
            for line in open(f, errors="replace"):
                m = INCLUDE.match(line)
                if not m:
                    continue
                g = layer_of(m.group(1), folders)
                if g and g != folder:
                    edges[folder][g].append("%s includes %s" % (os.path.relpath(f, ROOT), m.group(1)))
    return edges


def link_edges(folders):
    target_folder = {t: f for f, ts in folders.items() for t in ts}
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder in folders:
        text = open(os.path.join(ROOT, folder, "CMakeLists.txt")).read()
        for call in re.findall(r"target_link_libraries\(([^)]*)\)", text):
            words = call.split()
            if not words or words[0] not in target_folder:
                continue
            source = target_folder[words[0]]
            for w in words[1:]:
                g = target_folder.get(w)
                if g and g != source:
                    edges[source][g].append("%s links %s" % (words[0], w))
    return edges


def symbols(path):
    """(defined, undefined) global symbols of an archive or shared object."""
    shared = path.endswith(".so") or ".so." in path
    cmd = ["nm", "-D" if shared else "-g", path]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDBR":
            defined.add(parts[2])
    return defined, undefined - defined


def symbol_edges(folders, build):
    built = {}
    for folder, targets in folders.items():
        for t in targets:
            for name in ("lib%s.a" % t, "lib%s.so" % t):
                p = os.path.join(build, folder, name)
                if os.path.exists(p):
                    built.setdefault(folder, []).append(p)
    defined_in = collections.defaultdict(set)
    needs = {}
    for folder, paths in built.items():
        undefined = set()
        for p in paths:
            d, u = symbols(p)
            for s in d:
                defined_in[s].add(folder)
            undefined |= u
        needs[folder] = undefined
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder, undefined in needs.items():
        for s in sorted(undefined):
            for g in defined_in.get(s, ()):
                if g != folder and len(edges[folder][g]) < 3:
                    edges[folder][g].append("needs symbol %s" % s)
    return edges


def find_cycle(nodes, graph):
    colour = {n: 0 for n in nodes}
    stack = []

    def visit(n):
        colour[n] = 1
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if colour.get(m, 0) == 1:
                return stack[stack.index(m):] + [m]
            if colour.get(m, 0) == 0:
                c = visit(m)
                if c:
                    return c
        stack.pop()
        colour[n] = 2
        return None

    for n in sorted(nodes):
        if colour[n] == 0:
            c = visit(n)
            if c:
                return c
    return None


def bottom_to_top(nodes, graph):
    order, placed = [], set()
    while len(placed) < len(nodes):
        ready = sorted(n for n in nodes if n not in placed and all(m in placed for m in graph.get(n, ())))
        order.extend(ready)
        placed.update(ready)
    return order


def main():
    failed = False
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        if rel.split(os.sep)[0].startswith("build") or rel.startswith(".git") or is_build_dir(rel):
            dirnames[:] = []
            continue
        if "CMakeLists.txt" in filenames:
            if "LINK_INTERFACE_MULTIPLICITY" in open(os.path.join(dirpath, "CMakeLists.txt")).read():
                print("error: %s/CMakeLists.txt sets LINK_INTERFACE_MULTIPLICITY" % rel)
                failed = True

    for bad in bare_includes():
        print("error: %s, not a path from the repository root" % bad)
        failed = True

    folders = layer_folders()
    kinds = [include_edges(folders), link_edges(folders)]
    if len(sys.argv) > 1:
        kinds.append(symbol_edges(folders, os.path.abspath(sys.argv[1])))
    graph = collections.defaultdict(set)
    why = collections.defaultdict(list)
    for edges in kinds:
        for f, targets in edges.items():
            for g, reasons in targets.items():
                graph[f].add(g)
                why[(f, g)].extend(reasons)

    cycle = find_cycle(folders, graph)
    if cycle:
        print("error: the folders form a cycle: " + " -> ".join(cycle))
        for f, g in zip(cycle, cycle[1:]):
            for reason in why[(f, g)][:3]:
                print("  %s -> %s: %s" % (f, g, reason))
        failed = True
    else:
        print("layers, bottom to top: " + ", ".join(bottom_to_top(folders, graph)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
