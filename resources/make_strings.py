#!/usr/bin/env python3
"""Builds the outputs of the built-in string table (resources/strings.txt).

  make_strings.py strings.txt --rc OUT.rc     Windows string resource script
  make_strings.py strings.txt --cpp OUT.cpp   C++ table for other platforms

Both come from the one file so that the two platforms cannot drift apart.
"""

import argparse
import re
import sys

ENTRY = re.compile(r'^(\d+)\s+"((?:[^"\\]|\\.)*)"\s*$')
ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}


class TableError(Exception):
    pass


def unescape(text, line_number):
    result = []
    characters = iter(text)
    for character in characters:
        if character == "\\":
            escaped = next(characters)
            if escaped not in ESCAPES:
                raise TableError(f"line {line_number}: unknown escape \\{escaped}")
            result.append(ESCAPES[escaped])
        elif " " <= character <= "~":
            result.append(character)
        else:
            raise TableError(f"line {line_number}: only printable ASCII is allowed")
    return "".join(result)


def read_table(path):
    entries = {}
    with open(path, encoding="ascii") as source:
        for line_number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            match = ENTRY.match(line)
            if not match:
                raise TableError(f"line {line_number}: expected ID \"TEXT\"")
            identifier = int(match.group(1))
            if not 1 <= identifier <= 65534:
                raise TableError(f"line {line_number}: id {identifier} outside 1..65534")
            if identifier in entries:
                raise TableError(f"line {line_number}: id {identifier} given twice")
            text = unescape(match.group(2), line_number)
            if not text:
                raise TableError(f"line {line_number}: empty text")
            if len(text) > 251:
                raise TableError(f"line {line_number}: longer than 251 characters")
            entries[identifier] = text
    return sorted(entries.items())


def rc_literal(text):
    # The resource compilers take "" for a quote and \n, \\ as in C.
    return '"' + text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n") + '"'


def cpp_literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def write_rc(entries, path):
    lines = ["// Generated from resources/strings.txt by resources/make_strings.py.", "STRINGTABLE", "BEGIN"]
    lines += [f"  {identifier}, {rc_literal(text)}" for identifier, text in entries]
    lines += ["END", ""]
    with open(path, "w", encoding="ascii", newline="\n") as output:
        output.write("\n".join(lines))


def write_cpp(entries, path):
    lines = [
        "// Generated from resources/strings.txt by resources/make_strings.py.",
        '#include "core/builtin_string_table.h"',
        "",
        "namespace vistrel {",
        "",
        "const BuiltinString kBuiltinStrings[] = {",
    ]
    lines += [f"    {{{identifier}, {cpp_literal(text)}}}," for identifier, text in entries]
    lines += [
        "};",
        "const size_t kBuiltinStringCount = sizeof(kBuiltinStrings) / sizeof(kBuiltinStrings[0]);",
        "",
        "}  // namespace vistrel",
        "",
    ]
    with open(path, "w", encoding="ascii", newline="\n") as output:
        output.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("table")
    output = parser.add_mutually_exclusive_group(required=True)
    output.add_argument("--rc")
    output.add_argument("--cpp")
    arguments = parser.parse_args()
    try:
        entries = read_table(arguments.table)
    except TableError as error:
        sys.exit(f"{arguments.table}: {error}")
    if arguments.rc:
        write_rc(entries, arguments.rc)
    else:
        write_cpp(entries, arguments.cpp)


if __name__ == "__main__":
    main()
