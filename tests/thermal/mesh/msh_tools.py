#!/usr/bin/python3
"""Derived test meshes for the mesh reader, made from gmsh output.

  msh_tools.py swap IN OUT          binary MSH 2.2 or 4.1 in the other byte order
  msh_tools.py scatter IN OUT       text MSH 2.2 or 4.1 with sparse, unordered node tags
  msh_tools.py spread IN OUT        text MSH 2.2 or 4.1 with node tags 3, 6, 9, ...
  msh_tools.py reverse IN OUT       text MSH 2.2 with its node lines in reverse order
"""

import struct
import sys

# Nodes per element of the Gmsh type codes the test meshes use.
NODES_PER_TYPE = {1: 2, 2: 3, 3: 4, 4: 4, 8: 3, 9: 6, 10: 9, 11: 10, 15: 1}


RENUMBERINGS = {
    # Sparse and unordered (one to one for tags below 100003).
    "scatter": lambda tag: 1 + (tag * 48271) % 100003,
    # Ordered, with gaps.
    "spread": lambda tag: 3 * tag,
}


class Swapper:
    """Copies binary fields of a native little-endian file as big-endian."""

    def __init__(self, data, pos):
        self.data, self.pos, self.out = data, pos, bytearray()

    def field(self, fmt, count=1):
        size = struct.calcsize("<" + fmt)
        values = struct.unpack_from("<%d%s" % (count, fmt), self.data, self.pos)
        self.out += struct.pack(">%d%s" % (count, fmt), *values)
        self.pos += size * count
        return values[0] if count == 1 else values

    def text_line(self):
        end = self.data.index(b"\n", self.pos) + 1
        line = self.data[self.pos:end]
        self.out += line
        self.pos = end
        return line


def swap_section(name, version, s):
    if name == b"MeshFormat":
        s.text_line()
        s.field("i")
    elif name == b"Entities" and version == 4:
        counts = [s.field("Q") for _ in range(4)]
        for dim, count in enumerate(counts):
            for _ in range(count):
                s.field("i")
                s.field("d", 3 if dim == 0 else 6)
                s.field("i", s.field("Q"))
                if dim > 0:
                    s.field("i", s.field("Q"))
    elif name == b"Nodes" and version == 2:
        for _ in range(int(s.text_line())):
            s.field("i")
            s.field("d", 3)
    elif name == b"Nodes":
        blocks, _, _, _ = (s.field("Q") for _ in range(4))
        for _ in range(blocks):
            dim, _, parametric = (s.field("i") for _ in range(3))
            n = s.field("Q")
            s.field("Q", n)
            s.field("d", n * (3 + (dim if parametric else 0)))
    elif name == b"Elements" and version == 2:
        left = int(s.text_line())
        while left > 0:
            kind, count, ntags = (s.field("i") for _ in range(3))
            s.field("i", count * (1 + ntags + NODES_PER_TYPE[kind]))
            left -= count
    elif name == b"Elements":
        blocks, _, _, _ = (s.field("Q") for _ in range(4))
        for _ in range(blocks):
            _, _, kind = (s.field("i") for _ in range(3))
            n = s.field("Q")
            s.field("Q", n * (1 + NODES_PER_TYPE[kind]))


def swap(data):
    version = 4 if data.startswith(b"$MeshFormat\n4") else 2
    out, pos = bytearray(), 0
    while pos < len(data):
        end = data.index(b"\n", pos) + 1
        name = data[pos + 1:end - 1]
        out += data[pos:end]
        s = Swapper(data, end)
        swap_section(name, version, s)
        close = data.index(b"$End" + name + b"\n", s.pos)
        out += s.out + data[s.pos:close + len(name) + 5]
        pos = close + len(name) + 5
    return bytes(out)


def renumber(lines, new_tag):
    """Text MSH 2.2 or 4.1: every node tag t becomes new_tag(t)."""
    out, i = [], 0
    version = lines[1].split()[0]
    while i < len(lines):
        out.append(lines[i])
        if lines[i] == "$Nodes" and version == "2.2":
            n = int(lines[i + 1])
            out.append(lines[i + 1])
            for line in lines[i + 2:i + 2 + n]:
                tag, rest = line.split(" ", 1)
                out.append("%d %s" % (new_tag(int(tag)), rest))
            i += 2 + n
        elif lines[i] == "$Nodes":
            blocks, n, _, _ = map(int, lines[i + 1].split())
            header, tags = len(out), []
            out.append(None)
            i += 2
            for _ in range(blocks):
                out.append(lines[i])
                k = int(lines[i].split()[3])
                tags += [new_tag(int(t)) for t in lines[i + 1:i + 1 + k]]
                out += ["%d" % t for t in tags[-k:]] if k else []
                out += lines[i + 1 + k:i + 1 + 2 * k]
                i += 1 + 2 * k
            out[header] = "%d %d %d %d" % (blocks, n, min(tags), max(tags))
        elif lines[i] == "$Elements" and version == "2.2":
            n = int(lines[i + 1])
            out.append(lines[i + 1])
            for line in lines[i + 2:i + 2 + n]:
                f = list(map(int, line.split()))
                head = 3 + f[2]
                out.append(" ".join(map(str, f[:head] + [new_tag(t) for t in f[head:]])))
            i += 2 + n
        elif lines[i] == "$Elements":
            out.append(lines[i + 1])
            blocks = int(lines[i + 1].split()[0])
            i += 2
            for _ in range(blocks):
                out.append(lines[i])
                k = int(lines[i].split()[3])
                for line in lines[i + 1:i + 1 + k]:
                    f = list(map(int, line.split()))
                    out.append(" ".join(map(str, f[:1] + [new_tag(t) for t in f[1:]])))
                i += 1 + k
        else:
            i += 1
    return out


def reverse(lines):
    """Text MSH 2.2: the node lines in reverse order."""
    i = lines.index("$Nodes")
    n = int(lines[i + 1])
    return lines[:i + 2] + lines[i + 2:i + 2 + n][::-1] + lines[i + 2 + n:]


def main():
    command, source, target = sys.argv[1:4]
    if command == "swap":
        with open(source, "rb") as f:
            data = f.read()
        with open(target, "wb") as f:
            f.write(swap(data))
        return
    with open(source) as f:
        lines = f.read().split("\n")[:-1]
    lines = reverse(lines) if command == "reverse" else renumber(lines, RENUMBERINGS[command])
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
