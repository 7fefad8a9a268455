#!/usr/bin/env python3
"""Derives the corrections that make the POSIX seam's code page tables give
Windows' answers, from two dumps of code_page_table_dump: this system's build
and the Windows build (under Wine). Every line where a single byte, a pair of
bytes or a single wide character converts differently becomes a correction,
and a byte that starts a pair only on Windows becomes a lead byte;
the corrections already in the output file are kept, so the file can be
brought up to date from a build that already applies them.

    derive_corrections.py POSIX_DUMP WINDOWS_DUMP src/platform/posix/code_page_corrections.cpp

Differences of any other shape (longer sequences) are counted: rebuild with
the new corrections and compare again; those that remain are rules of the
converters, not table data.
"""
import re
import sys


def read_dump(path):
    table = {}
    with open(path) as dump:
        for line in dump:
            name, direction, source, result = line.split()
            table[(name, direction, source)] = result
    return table


def number_of(name):
    match = re.fullmatch(r"CP(\d+)", name)
    return int(match.group(1)) if match else None


def key_of(hex_text, width):
    parts = hex_text.split(".")
    if hex_text == "-" or len(parts) > 2 or any(len(p) != width for p in parts):
        return None
    if width == 4 and len(parts) != 1:
        return None
    value = 0
    for part in parts:
        value = value << 8 | int(part, 16) if width == 2 else int(part, 16)
    return value


def new_entry():
    return {"ToWide": {}, "ToNarrow": {}, "Leads": set()}


def read_existing(path):
    corrections = {}
    try:
        text = open(path).read()
    except FileNotFoundError:
        return corrections
    for number, body in re.findall(r"const uint8_t k(\d+)Leads\[\] = \{(.*?)\};", text, re.S):
        leads = corrections.setdefault(int(number), new_entry())["Leads"]
        leads.update(int(lead, 16) for lead in re.findall(r"0x([0-9A-F]+)", body))
    for number, direction, body in re.findall(
            r"const CodePageRun k(\d+)(ToWide|ToNarrow)\[\] = \{(.*?)\};", text, re.S):
        target = corrections.setdefault(int(number), new_entry())[direction]
        for start, to, count in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+), (\d+)\}", body):
            for i in range(int(count)):
                target[int(start, 16) + i] = int(to, 16) + i
    return corrections


def runs(mapping):
    result = []
    for key in sorted(mapping):
        value = mapping[key]
        if result and result[-1][0] + result[-1][2] == key and result[-1][1] + result[-1][2] == value:
            result[-1][2] += 1
        else:
            result.append([key, value, 1])
    return result


def write(path, corrections):
    out = [
        "// Where Windows' code page tables differ from iconv's, measured: derived by",
        "// tests/codepage_tables/derive_corrections.py from table dumps of the POSIX",
        "// build and of the Windows build under Wine. Do not edit by hand.",
        '#include "platform/posix/windows_code_page.h"',
        "",
        "#include <iterator>",
        "",
        "namespace platform {",
        "",
        "namespace {",
    ]
    entries = []
    for number in sorted(corrections):
        names = []
        for direction in ("ToWide", "ToNarrow"):
            mapping = corrections[number][direction]
            if not mapping:
                names.append("nullptr, 0")
                continue
            array = "k%d%s" % (number, direction)
            out.append("const CodePageRun %s[] = {" % array)
            items = ["{0x%04X, 0x%04X, %d}" % tuple(run) for run in runs(mapping)]
            for i in range(0, len(items), 4):
                out.append("    " + ", ".join(items[i:i + 4]) + ",")
            out.append("};")
            names.append("%s, std::size(%s)" % (array, array))
        leads = sorted(corrections[number]["Leads"])
        if leads:
            array = "k%dLeads" % number
            items = ["0x%02X" % lead for lead in leads]
            out.append("const uint8_t %s[] = {" % array)
            for i in range(0, len(items), 12):
                out.append("    " + ", ".join(items[i:i + 12]) + ",")
            out.append("};")
            names.append("%s, std::size(%s)" % (array, array))
        else:
            names.append("nullptr, 0")
        entries.append("    {%d, %s, %s, %s}," % (number, names[0], names[1], names[2]))
    out += ["const CodePageCorrections kCorrections[] = {"] + entries + ["};", "}  // namespace", ""]
    out += [
        "const CodePageCorrections* FindCodePageCorrections(unsigned number) {",
        "    for (const CodePageCorrections& corrections : kCorrections)",
        "        if (corrections.number == number) return &corrections;",
        "    return nullptr;",
        "}",
        "",
        "}  // namespace platform",
    ]
    with open(path, "w") as file:
        file.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    posix, windows, output = read_dump(sys.argv[1]), read_dump(sys.argv[2]), sys.argv[3]
    corrections = read_existing(output)
    # A byte that takes the byte after it into one character on Windows but
    # not here starts a pair that iconv does not know (a user-defined area).
    for (name, direction, source), result in windows.items():
        parts = source.split(".")
        number = number_of(name)
        if (number is not None and direction == "A" and len(parts) == 2 and parts[1] == "41"
                and "." not in result and "." in posix.get((name, direction, source), "")):
            corrections.setdefault(number, new_entry())["Leads"].add(int(parts[0], 16))
    rules = []
    for line, result in sorted(windows.items()):
        name, direction, source = line
        if posix.get(line) == result:
            continue
        number = number_of(name)
        key = key_of(source, 2 if direction == "A" else 4)
        value = key_of(result, 4 if direction == "A" else 2)
        if number is None or key is None or value is None:
            rules.append("%s %s %s: here %s, Windows %s" % (name, direction, source, posix.get(line), result))
            continue
        side = corrections.setdefault(number, new_entry())
        if direction == "A" and key >> 8 in side["Leads"] and value == ord("?"):
            continue  # a pair of a new lead byte is '?' unless it says otherwise
        side["ToWide" if direction == "A" else "ToNarrow"][key] = value
    write(output, corrections)
    if rules:
        print("%d differences of longer sequences; rebuild and compare again" % len(rules),
              file=sys.stderr)


if __name__ == "__main__":
    main()
